#pragma once

namespace varnel::platform {

// An unnamed auto-reset event, not signalled; null when it cannot be made.
using EventHandle = void*;

EventHandle CreateCompletionEvent();
void CloseEvent(EventHandle event);

}  // namespace varnel::platform
