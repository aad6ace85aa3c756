#pragma once

#include <optional>
#include <string>

#include "platform/ipv4.h"

namespace varnel::platform {

// The first IPv4 address that the system resolver lists for a UTF-8 host
// name or dotted address, or nothing when it does not resolve.
std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host);

// What one lookup of a host tells a caller: its first IPv4 address, and
// whether it has an IPv6 address (for one without IPv4, why it cannot be
// pinged).
struct Resolution {
  std::optional<Ipv4Address> ipv4;
  bool ipv6 = false;
};
Resolution Resolve(const std::string& utf8Host);

}  // namespace varnel::platform
