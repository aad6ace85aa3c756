#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnel::platform {

// An unnamed auto-reset event, not signalled; null when it cannot be made.
// Each backend defines what it points to; the core only passes it on.
struct CompletionEvent;
using EventHandle = CompletionEvent*;

EventHandle CreateCompletionEvent();
void CloseEvent(EventHandle event);

inline constexpr std::uint32_t kWaitForever = UINT32_MAX;
inline constexpr std::size_t kMaxWaitEvents = 64;

// Waits until every event of `events` (at most kMaxWaitEvents) is signalled
// or `timeoutMs` milliseconds have passed. True when all were signalled; they
// are then reset, as auto-reset events are by such a wait. While it waits,
// the POSIX backend serves the echo requests under way (icmp.h): it reads
// their replies and expires them, which signals their events.
bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs);

// Waits until one of `events` (any number) is signalled, or until
// MonotonicMicroseconds() reaches `untilUs`; the place of one that was
// signalled, reset, or nothing. The POSIX backend serves the echo requests
// under way meanwhile, as WaitForAll does.
std::optional<std::size_t> WaitForAny(std::span<const EventHandle> events, std::uint64_t untilUs);

// True, and the event reset, when `event` is signalled now. The POSIX
// backend first serves the echo requests under way, as WaitForAll does.
bool TakeSignal(EventHandle event);

}  // namespace varnel::platform
