#include "platform/stop_request.h"

#include <cstdint>

#include "ping/extensions.h"
#include "platform/environment.h"
#include "platform/progress.h"
#include "platform/win32/stop_event.h"

namespace varnel::platform {

HANDLE win32::StopEvent() {
  static const HANDLE stop = [] {
    const Extensions taken = ReadExtensions(EnvironmentValue(kExtensionsVariable));
    return taken.stopEvent ? reinterpret_cast<HANDLE>(std::uintptr_t(*taken.stopEvent)) : nullptr;
  }();
  return stop;
}

bool StopRequested() {
  const HANDLE stop = win32::StopEvent();
  return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

// Nothing here can stop a lookup that is under way: the batch looks for the
// stop before each send instead.
bool RunUnlessStopped(std::function<void()> work) {
  if (StopRequested()) return false;
  work();
  return true;
}

// No Windows caller asks to be told.
void SayLastSend() {}

}  // namespace varnel::platform
