#pragma once

#include <cstdint>
#include <span>

#include "platform/event.h"
#include "platform/ipv4.h"

namespace varnel::platform {

using IcmpHandle = void*;

inline constexpr std::uint32_t kErrorIoPending = 997;      // ERROR_IO_PENDING
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;  // INFINITE
inline constexpr std::uint32_t kIpSuccess = 0;             // IP_SUCCESS

// The head of the reply record that a parsed reply buffer begins with. Both
// the 32-bit and the 64-bit layouts of ICMP_ECHO_REPLY start with these
// three 32-bit members.
struct EchoReplyHead {
  std::uint32_t Address;
  std::uint32_t Status;
  std::uint32_t RoundTripTime;
};

// Opens the ICMP echo service: null on failure, with the reason in
// LastError().
IcmpHandle OpenIcmp();

// Starts one echo request that runs in the background: on completion the
// service fills `replyBuffer` and signals `event`. Returns 0 with
// LastError() kErrorIoPending once the request is under way; 0 with any
// other LastError() when it failed at once.
std::uint32_t SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                       std::span<const std::uint8_t> requestData,
                       std::span<std::uint8_t> replyBuffer, std::uint32_t timeout);

// The number of replies in a completed reply buffer, which afterwards
// begins with an EchoReplyHead.
std::uint32_t ParseReplies(std::span<std::uint8_t> replyBuffer);

void CloseIcmp(IcmpHandle icmp);

// The error code of the seam's call that failed last.
std::uint32_t LastError();

// Returns once MonotonicMicroseconds() has reached `deadline`, to within a
// fraction of a millisecond (the default Windows timer tick is 15.6 ms).
void PauseUntil(std::uint64_t deadline);

// Waits until every event of `events` (at most kMaxWaitEvents) is signalled
// or `timeout` milliseconds have passed. True when all were signalled; they
// are then reset, as auto-reset events are by such a wait.
inline constexpr std::size_t kMaxWaitEvents = 64;  // MAXIMUM_WAIT_OBJECTS
bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeout);

// True, and the event reset, when `event` is signalled now.
bool TakeSignal(EventHandle event);

// Microseconds of a clock that never goes back.
std::uint64_t MonotonicMicroseconds();

}  // namespace varnel::platform
