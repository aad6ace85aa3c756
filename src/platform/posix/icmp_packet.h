#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/ip_address.h"

namespace varnel::platform::posix {

// An ICMP echo request with its checksum, or an ICMPv6 one without: the
// kernel computes ICMPv6's, over a pseudo-header that only it knows.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> payload,
                                           Family family = Family::kIpv4);

// What a received ICMP message says about one of our echo requests: either
// its reply, or an error that quotes the request. `destination` is the
// request's destination as the error quotes it; a reply's sender is known
// from the socket instead.
struct IcmpMessage {
  bool isReply = false;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  IpAddress destination;
  std::span<const std::uint8_t> payload;
  // An error's type and code; a raw IPv4 reply's header fields (the
  // socket's control messages tell them otherwise).
  std::uint8_t type = 0, code = 0;
  std::optional<std::uint8_t> ttl, tos;
};

// Reads a packet as a raw socket delivers it (IP header first) or as a
// datagram ICMP socket does (ICMP header first). Nothing for anything that
// is neither an echo reply nor an error quoting an echo request, and
// nothing for a raw packet whose ICMP checksum is wrong.
std::optional<IcmpMessage> ReadIcmp(std::span<const std::uint8_t> packet, bool withIpHeader);

// The same for an ICMPv6 packet, which both kinds of socket deliver ICMPv6
// header first, their kernel having checked its checksum.
std::optional<IcmpMessage> ReadIcmp6(std::span<const std::uint8_t> packet);

// Reads the packet that a datagram socket's error queue quotes with an
// ICMP error: the request as it was sent, ICMP header first. Nothing when
// it is shorter than a header or is no echo request. The destination comes
// with the queued error, not in the quote.
std::optional<IcmpMessage> ReadQueuedRequest(std::span<const std::uint8_t> quote,
                                             Family family = Family::kIpv4);

}  // namespace varnel::platform::posix
