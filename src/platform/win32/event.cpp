#include <windows.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/win32/pause_timer.h"
#include "platform/win32/stop_event.h"

namespace varnel::platform {

static_assert(kMaxWaitEvents == MAXIMUM_WAIT_OBJECTS);
static_assert(kWaitForever == INFINITE);

namespace {

// The seam's event is the system's, as a type of its own.
HANDLE Handle(EventHandle event) { return reinterpret_cast<HANDLE>(event); }

}  // namespace

EventHandle CreateCompletionEvent() {
  return reinterpret_cast<EventHandle>(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

void CloseEvent(EventHandle event) {
  if (event) CloseHandle(Handle(event));
}

namespace {

// Waits for each event in turn, as it is signalled, or for the stop: a wait
// for all of them cannot also end at the stop. One handle of the system's
// room is the stop's, so at most the first 63 are waited on at a time, and
// the next take their places as they are signalled. Stopped, the events that
// this wait took are set again, so that TakeSignal finds them signalled
// as a wait for all would have left them.
bool WaitForAllOrStop(std::vector<HANDLE> pending, HANDLE stop, std::uint32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::vector<HANDLE> taken;
  while (!pending.empty()) {
    const std::size_t room = std::min<std::size_t>(pending.size(), MAXIMUM_WAIT_OBJECTS - 1);
    std::vector<HANDLE> waited(pending.begin(), pending.begin() + room);
    waited.push_back(stop);
    const ULONGLONG now = GetTickCount64();
    const DWORD left = timeoutMs == INFINITE ? INFINITE
                       : now < deadline      ? static_cast<DWORD>(deadline - now)
                                             : 0;
    const DWORD got =
        WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), FALSE, left);
    if (got >= WAIT_OBJECT_0 + room) break;
    taken.push_back(pending[got - WAIT_OBJECT_0]);
    pending.erase(pending.begin() + (got - WAIT_OBJECT_0));
  }
  if (pending.empty()) return true;
  for (HANDLE event : taken) SetEvent(event);
  return false;
}

}  // namespace

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  const DWORD count =
      static_cast<DWORD>(std::min<std::size_t>(events.size(), MAXIMUM_WAIT_OBJECTS));
  std::vector<HANDLE> handles(count);
  std::transform(events.begin(), events.begin() + count, handles.begin(),
                 [](EventHandle event) { return Handle(event); });
  if (const HANDLE stop = win32::StopEvent()) {
    return WaitForAllOrStop(std::move(handles), stop, timeoutMs);
  }
  return WaitForMultipleObjects(count, handles.data(), TRUE, timeoutMs) < WAIT_OBJECT_0 + count;
}

// The system waits for at most 64 handles, two of them the stop's and the
// pause timer's, which ends the wait at `untilUs` to within the timer's
// resolution rather than the millisecond timeout's tick: a wait for more
// looks at every group without waiting, then waits on the first group for
// a millisecond at most, so that a completion in a later group is seen
// within about one. A handle that a wait returns is reset by it, and is
// the answer.
std::optional<std::size_t> WaitForAny(std::span<const EventHandle> events, std::uint64_t untilUs) {
  constexpr std::size_t kRoom = MAXIMUM_WAIT_OBJECTS - 2;
  const HANDLE stop = win32::StopEvent();
  const auto wait = [&](std::size_t first, DWORD ms, bool timed) -> std::optional<std::size_t> {
    std::vector<HANDLE> group;
    for (std::size_t k = first; k < std::min(events.size(), first + kRoom); ++k) {
      group.push_back(Handle(events[k]));
    }
    const std::size_t count = group.size();
    if (stop) group.push_back(stop);
    if (timed) group.push_back(win32::PauseTimer());
    const DWORD got =
        WaitForMultipleObjects(static_cast<DWORD>(group.size()), group.data(), FALSE, ms);
    if (got >= WAIT_OBJECT_0 && got < WAIT_OBJECT_0 + count) return first + (got - WAIT_OBJECT_0);
    return std::nullopt;
  };
  for (;;) {
    for (std::size_t first = kRoom; first < events.size(); first += kRoom) {
      if (const auto got = wait(first, 0, false)) return got;
    }
    const std::uint64_t now = MonotonicMicroseconds();
    if (now >= untilUs || (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)) {
      return wait(0, 0, false);
    }
    if (events.size() > kRoom) {
      if (const auto got = wait(0, 1, false)) return got;
      continue;
    }
    const bool timed = untilUs != UINT64_MAX && win32::SetPauseTimer(untilUs);
    const std::uint64_t left = std::min<std::uint64_t>((untilUs - now + 999) / 1000, INFINITE - 1);
    const auto got = wait(0, timed ? INFINITE : static_cast<DWORD>(left), timed);
    if (got || timed) return got;
  }
}

bool TakeSignal(EventHandle event) {
  // A zero timeout polls without blocking.
  return WaitForSingleObject(Handle(event), 0) == WAIT_OBJECT_0;
}

}  // namespace varnel::platform
