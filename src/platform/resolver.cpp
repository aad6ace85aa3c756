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

Resolution Resolve(const std::string& utf8Host) {
  addrinfo hai = {};
  hai.ai_family = AF_UNSPEC;
  hai.ai_socktype = SOCK_RAW;
  addrinfo* pai = nullptr;
  Resolution found;
  if (getaddrinfo(utf8Host.c_str(), nullptr, &hai, &pai) != 0) return found;
  for (const addrinfo* each = pai; each; each = each->ai_next) {
    if (each->ai_family == AF_INET6) found.ipv6 = true;
    if (each->ai_family != AF_INET || found.ipv4) continue;
    Ipv4Address address;
    const auto* in = reinterpret_cast<const sockaddr_in*>(each->ai_addr);
    std::memcpy(address.data(), &in->sin_addr, address.size());
    found.ipv4 = address;
  }
  freeaddrinfo(pai);
  return found;
}

}  // namespace varnel::platform
