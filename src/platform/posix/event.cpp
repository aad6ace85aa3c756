/*
 * Completion events are plain flags, and waiting on them is what drives the echo sockets: each
 * wait runs the echo service's loop on the calling thread until its condition holds, its deadline
 * passes or a stop is requested. A wait that succeeds clears the flags it reports, so each signal
 * is consumed once.
 */
#include <algorithm>
#include <new>
#include <utility>

#include "platform/event.h"
#include "platform/posix/clock_ns.h"
#include "platform/posix/completion_event.h"
#include "platform/posix/echo_service.h"

namespace varnel::platform {

EventHandle CreateCompletionEvent() { return new (std::nothrow) CompletionEvent; }

void CloseEvent(EventHandle event) { delete event; }

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  const auto allSignalled = [events] {
    return std::ranges::all_of(events, [](EventHandle event) { return event->signalled; });
  };
  // The timeout is relative and becomes a monotonic deadline; UINT64_MAX stands for none.
  const std::uint64_t untilNs = timeoutMs == kWaitForever
                                    ? UINT64_MAX
                                    : posix::MonotonicNs() + std::uint64_t(timeoutMs) * 1'000'000;
  posix::EchoService::Instance().Serve(untilNs, allSignalled);
  // Serve also returns on a deadline or a stop, so the flags decide. On failure those already set
  // stay set.
  if (!allSignalled()) return false;
  for (EventHandle event : events) event->signalled = false;
  return true;
}

std::optional<std::size_t> WaitForAny(std::span<const EventHandle> events, std::uint64_t untilUs) {
  const auto signalled = [events] {
    return std::ranges::find_if(events, [](EventHandle event) { return event->signalled; });
  };
  // `untilUs` is an absolute time; one too large for nanoseconds saturates instead of wrapping to
  // an early deadline.
  const std::uint64_t untilNs = untilUs > UINT64_MAX / 1000 ? UINT64_MAX : untilUs * 1000;
  posix::EchoService::Instance().Serve(untilNs, [&] { return signalled() != events.end(); });
  const auto found = signalled();
  if (found == events.end()) return std::nullopt;
  (*found)->signalled = false;
  return static_cast<std::size_t>(found - events.begin());
}

bool TakeSignal(EventHandle event) {
  // A deadline of 0 has already passed, so this makes one pass without sleeping, taking in replies
  // that wait unread.
  posix::EchoService::Instance().Serve(0, [] { return false; });
  return std::exchange(event->signalled, false);
}

}  // namespace varnel::platform
