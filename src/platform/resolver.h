#pragma once

#include <optional>
#include <string>

#include "platform/ipv4.h"

namespace varnel::platform {

// The first IPv4 address that the system resolver lists for a UTF-8 host
// name or dotted address, or nothing when it does not resolve.
std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host);

// Whether the system resolver lists an IPv6 address for the host: for one
// that has no IPv4 address, the reason it cannot be pinged.
bool HasIpv6Address(const std::string& utf8Host);

}  // namespace varnel::platform
