#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

// How a run's requests go out where the caller asks (extensions.h): what
// fping's options set on the wire. Unset, each is the original protocol's:
// 32 bytes of data "ABC...123456", the system's TTL and type of service,
// fragments allowed, the system's choice of source and interface, no
// routing mark.
struct WireSettings {
  std::optional<std::uint16_t> size{};  // bytes of data, 0 to kMostDataBytes
  std::optional<std::uint8_t> tos{};    // IPv4 type of service, IPv6 traffic class
  std::optional<std::uint8_t> ttl{};    // IPv4 time to live, IPv6 hop limit
  bool dontFragment = false;
  bool randomData = false;              // data drawn at random for each run, not the pattern
  std::string source{};                 // an address of either family; empty: the system's
  std::string device{};                 // an interface's name; empty: any
  std::optional<std::uint32_t> mark{};  // the routing mark (Linux's SO_MARK), from 1

  bool any() const {
    return size || tos || ttl || dontFragment || randomData || !source.empty() || !device.empty() ||
           mark;
  }
  friend bool operator==(const WireSettings&, const WireSettings&) = default;
};

// The most data an echo request over IPv4 carries: 65,535 less the IP and
// ICMP headers.
inline constexpr std::uint16_t kMostDataBytes = 65507;

}  // namespace varnel
