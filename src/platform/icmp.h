#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/error_text.h"
#include "platform/event.h"
#include "platform/ipv4.h"

namespace varnel::platform {

using IcmpHandle = void*;

// Opens the ICMP echo service: null on failure, with the reason in `error`.
IcmpHandle OpenIcmp(ErrorCode& error);

enum class SendState {
  kPending,  // under way: the service signals the event once it completes
  kDone,     // completed within the call
  kFailed,   // refused at once; the event is never signalled
};

struct SendResult {
  SendState state = SendState::kFailed;
  ErrorCode error = 0;  // why, when kFailed
};

// Starts one echo request that runs in the background: on completion the
// service fills `replyBuffer` and signals `event`. The request data and the
// reply buffer stay in place until the service is closed.
SendResult SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                    std::uint32_t timeoutMs);

// The round-trip time in milliseconds of a completed request whose first
// reply answered the echo; nothing for no reply, or for an error in its place.
std::optional<std::uint32_t> ReadEchoReply(std::span<std::uint8_t> replyBuffer);

void CloseIcmp(IcmpHandle icmp);

}  // namespace varnel::platform
