/*
 * Presents auto-reset events as opaque handles that can be awaited together or polled singly;
 * either way, a successful wait uses up the signal.
 */
#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/event.h"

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

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  const DWORD count = static_cast<DWORD>(std::min(events.size(), std::size(handles)));
  std::transform(events.begin(), events.begin() + count, handles,
                 [](EventHandle event) { return Handle(event); });
  // Success lies within `count` of WAIT_OBJECT_0, below the timeout and failure codes. A wait-all
  // that times out takes no signal, so TakeSignal can still tell which events were set.
  return WaitForMultipleObjects(count, handles, TRUE, timeoutMs) < WAIT_OBJECT_0 + count;
}

bool TakeSignal(EventHandle event) {
  // A zero timeout polls without blocking.
  return WaitForSingleObject(Handle(event), 0) == WAIT_OBJECT_0;
}

}  // namespace varnel::platform
