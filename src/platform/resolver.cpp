// getaddrinfo is the same call on both systems; only its headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/resolver.h"

namespace varnel::platform {
namespace {

// Whatever is not AF_INET is read as a sockaddr_in6, so an entry must pass Known before it comes
// here. An IPv4 result keeps the default family and scope of IpAddress and fills only the first 4
// bytes.
IpAddress AddressOf(const addrinfo& info) {
  IpAddress address;
  if (info.ai_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(info.ai_addr);
    std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    return address;
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(info.ai_addr);
  address.family = Family::kIpv6;
  std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
  address.scope = in6->sin6_scope_id;
  return address;
}

LookupFailure FailureOf(int error) {
  if (error == 0) return LookupFailure::kNone;
  if (error == EAI_NONAME) return LookupFailure::kNoSuchName;
  if (error == EAI_AGAIN) return LookupFailure::kTryAgain;
#if defined(EAI_NODATA)
  // Some headers do not define EAI_NODATA; there this case is left out and kNoAddress is not
  // reported.
  if (error == EAI_NODATA) return LookupFailure::kNoAddress;
#endif
  return LookupFailure::kFailed;
}

// Every address of `utf8Host` of `family` (AF_UNSPEC: both), each once, in
// the resolver's order; null when it does not resolve, with `failure` set.
addrinfo* LookUp(const std::string& utf8Host, int family, LookupFailure* failure = nullptr) {
  addrinfo hints = {};
  hints.ai_family = family;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(utf8Host.c_str(), nullptr, &hints, &found);
  if (failure) *failure = FailureOf(error);
  // A list that is returned belongs to the caller, who must release it with freeaddrinfo.
  return error == 0 ? found : nullptr;
}

bool Known(const addrinfo& info) { return info.ai_family == AF_INET || info.ai_family == AF_INET6; }

}  // namespace

std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host) {
  addrinfo hai = {};
  hai.ai_family = AF_INET;
  hai.ai_socktype = 0;
  hai.ai_protocol = IPPROTO_ICMP;
  addrinfo* pai = nullptr;
  if (getaddrinfo(utf8Host.c_str(), nullptr, &hai, &pai) != 0) return std::nullopt;
  Ipv4Address address;
  // The hints allow AF_INET alone and a successful call lists at least one entry, so the first can
  // be read without a check.
  const auto* first = reinterpret_cast<const sockaddr_in*>(pai->ai_addr);
  std::memcpy(address.data(), &first->sin_addr, address.size());
  freeaddrinfo(pai);
  return address;
}

std::optional<IpAddress> ResolveAnyFamily(const std::string& utf8Host) {
  addrinfo* found = LookUp(utf8Host, AF_UNSPEC);
  std::optional<IpAddress> first;
  // A failed lookup gives null, and the loop then does not run. Entries of other families are
  // passed over.
  for (const addrinfo* each = found; each && !first; each = each->ai_next) {
    if (Known(*each)) first = AddressOf(*each);
  }
  if (found) freeaddrinfo(found);
  return first;
}

Resolution Resolve(const std::string& utf8Host) {
  Resolution resolution;
  addrinfo* found = LookUp(utf8Host, AF_UNSPEC, &resolution.failure);
  bool any = false;
  for (const addrinfo* each = found; each; each = each->ai_next) {
    if (!Known(*each)) continue;
    const IpAddress address = AddressOf(*each);
    if (!any) resolution.first = address.family;
    any = true;
    if (address.family == Family::kIpv4 && !resolution.ipv4) resolution.ipv4 = address.ipv4();
    if (address.family == Family::kIpv6 && !resolution.ipv6) resolution.ipv6 = address;
    // Searching the list itself, rather than sorting it, drops repeats and keeps the resolver's
    // order.
    if (std::ranges::find(resolution.all, address) == resolution.all.end()) {
      resolution.all.push_back(address);
    }
  }
  if (found) freeaddrinfo(found);
  return resolution;
}

std::optional<std::string> ReverseName(const IpAddress& address) {
  sockaddr_storage storage = {};
  socklen_t length = 0;
  if (address.family == Family::kIpv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address.bytes.data(), 4);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
    // A link-local address is ambiguous without its interface, which the scope carries.
    in6->sin6_scope_id = address.scope;
    length = sizeof *in6;
  }
  char name[NI_MAXHOST];
  // Without NI_NAMEREQD, an address that has no name would come back as its own numeric text and
  // pass for one.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name, sizeof name, nullptr,
                  0, NI_NAMEREQD) != 0) {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace varnel::platform
