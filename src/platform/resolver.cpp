// getaddrinfo is the same call on both systems; only its headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <cstring>

#include "platform/resolver.h"

namespace varnel::platform {

std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host) {
  addrinfo hai = {};
  hai.ai_family = AF_INET;
  hai.ai_socktype = 0;
  hai.ai_protocol = IPPROTO_ICMP;
  addrinfo* pai = nullptr;
  if (getaddrinfo(utf8Host.c_str(), nullptr, &hai, &pai) != 0) return std::nullopt;
  Ipv4Address address;
  const auto* first = reinterpret_cast<const sockaddr_in*>(pai->ai_addr);
  std::memcpy(address.data(), &first->sin_addr, address.size());
  freeaddrinfo(pai);
  return address;
}

bool HasIpv6Address(const std::string& utf8Host) {
  addrinfo hai = {};
  hai.ai_family = AF_INET6;
  addrinfo* pai = nullptr;
  if (getaddrinfo(utf8Host.c_str(), nullptr, &hai, &pai) != 0) return false;
  freeaddrinfo(pai);
  return true;
}

}  // namespace varnel::platform
