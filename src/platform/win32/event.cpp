#include <windows.h>

#include "platform/event.h"

namespace varnel::platform {

static_assert(kMaxWaitEvents == MAXIMUM_WAIT_OBJECTS);
static_assert(kWaitForever == INFINITE);

EventHandle CreateCompletionEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void CloseEvent(EventHandle event) {
  if (event) CloseHandle(event);
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  const DWORD count = static_cast<DWORD>(events.size());
  return WaitForMultipleObjects(count, events.data(), TRUE, timeoutMs) < WAIT_OBJECT_0 + count;
}

bool TakeSignal(EventHandle event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace varnel::platform
