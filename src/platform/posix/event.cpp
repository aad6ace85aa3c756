#include <new>

#include "platform/event.h"
#include "platform/posix/completion_event.h"

namespace varnel::platform {

EventHandle CreateCompletionEvent() { return new (std::nothrow) posix::CompletionEvent; }

void CloseEvent(EventHandle event) { delete static_cast<posix::CompletionEvent*>(event); }

}  // namespace varnel::platform
