#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ping/report_format.h"
#include "platform/event.h"
#include "platform/ip_address.h"

namespace varnel {

// Room for the ICMP service's record of one reply with the 32 bytes of
// request data echoed, and the 8 bytes of an ICMP error.
inline constexpr std::size_t kReplyBufferSize = 284;
// What a reply record needs beyond the data it echoes: the record itself
// (ICMPV6_ECHO_REPLY is the larger), an ICMP error's 8 bytes and the I/O
// status block that Windows keeps there, with room to spare.
inline constexpr std::size_t kReplyRecordRoom = 252;

// One ping target. The ICMP service writes `replyBuffer` and signals
// `hEvent` on its own schedule once a request is under way, so a target
// stays at one place in memory: it is neither copied nor moved.
class PingInfo {
 public:
  // Resolves `host` to its first IPv4 address, or with `anyFamily` to its
  // first address of either family; a host that does not resolve gets
  // 0.0.0.0. Its reply buffer holds a reply that echoes `dataBytes`.
  explicit PingInfo(std::u16string host, bool anyFamily = false, std::size_t dataBytes = 32);
  ~PingInfo();
  PingInfo(const PingInfo&) = delete;
  PingInfo& operator=(const PingInfo&) = delete;

  // The destination that the batch pings.
  platform::IpAddress address{};
  std::vector<std::uint8_t> replyBuffer;
  platform::EventHandle hEvent = nullptr;
  // In whole milliseconds, cut down, as the original report holds it.
  std::uint32_t roundTripTime = kNoReply;
  std::optional<std::uint64_t> roundTripUs;
  bool familyNotPinged = false;  // the system pings no host of its family
  std::u16string hostName;
};

}  // namespace varnel
