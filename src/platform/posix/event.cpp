#include <algorithm>
#include <new>
#include <utility>

#include "platform/event.h"
#include "platform/posix/clock_ns.h"
#include "platform/posix/completion_event.h"
#include "platform/posix/echo_service.h"

namespace varnel::platform {

using posix::CompletionEvent;

EventHandle CreateCompletionEvent() { return new (std::nothrow) CompletionEvent; }

void CloseEvent(EventHandle event) { delete static_cast<CompletionEvent*>(event); }

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  const auto allSignalled = [events] {
    return std::ranges::all_of(
        events, [](EventHandle event) { return static_cast<CompletionEvent*>(event)->signalled; });
  };
  const std::uint64_t untilNs = timeoutMs == kWaitForever
                                    ? UINT64_MAX
                                    : posix::MonotonicNs() + std::uint64_t(timeoutMs) * 1'000'000;
  posix::RunEchoService(untilNs, allSignalled);
  if (!allSignalled()) return false;
  for (EventHandle event : events) static_cast<CompletionEvent*>(event)->signalled = false;
  return true;
}

bool TakeSignal(EventHandle event) {
  posix::RunEchoService(0, [] { return true; });
  return std::exchange(static_cast<CompletionEvent*>(event)->signalled, false);
}

}  // namespace varnel::platform
