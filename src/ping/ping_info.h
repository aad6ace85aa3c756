#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ping/report_format.h"
#include "platform/event.h"
#include "platform/ipv4.h"

namespace varnel {

// Room for the ICMP service's record of one reply with the 32 bytes of
// request data echoed, and the 8 bytes of an ICMP error.
inline constexpr std::size_t kReplyBufferSize = 284;

// One ping target. The ICMP service writes `replyBuffer` and signals
// `hEvent` on its own schedule once a request is under way, so a target
// stays at one place in memory: it is neither copied nor moved.
class PingInfo {
 public:
  // Resolves `host`; a host that does not resolve gets 0.0.0.0.
  explicit PingInfo(std::u16string host);
  ~PingInfo();
  PingInfo(const PingInfo&) = delete;
  PingInfo& operator=(const PingInfo&) = delete;

  // The destination that the batch pings (sin_addr of an AF_INET address
  // with port 0, the only kind a target has).
  platform::Ipv4Address address{};
  std::array<std::uint8_t, kReplyBufferSize> replyBuffer{};
  platform::EventHandle hEvent = nullptr;
  std::uint32_t roundTripTime = kNoReply;
  std::u16string hostName;
};

}  // namespace varnel
