#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/ipv4.h"

namespace varnel::platform {

enum class Family : std::uint8_t { kIpv4, kIpv6 };

// An address of either family in network byte order: an IPv4 address takes
// the first four bytes. `scope` is the interface of an IPv6 link-local
// address (sin6_scope_id), 0 otherwise; it names the way to the host, not
// the host, and two addresses that differ only in it are the same host.
struct IpAddress {
  IpAddress() = default;
  // An IPv4 address stays one wherever an address of either family is taken.
  IpAddress(Ipv4Address ipv4) { std::ranges::copy(ipv4, bytes.begin()); }

  Family family = Family::kIpv4;
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t scope = 0;

  Ipv4Address ipv4() const { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }
  // 0.0.0.0 or ::, the address of a host that did not resolve.
  bool unspecified() const {
    return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
  }
  friend bool operator==(const IpAddress& a, const IpAddress& b) {
    return a.family == b.family && a.bytes == b.bytes;
  }
};

}  // namespace varnel::platform
