#include <windows.h>

#include "platform/event.h"

namespace varnel::platform {

EventHandle CreateCompletionEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void CloseEvent(EventHandle event) {
  if (event) CloseHandle(event);
}

}  // namespace varnel::platform
