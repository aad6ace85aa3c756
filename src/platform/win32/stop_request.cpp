#include "platform/stop_request.h"
#include "platform/progress.h"

namespace varnel::platform {

bool StopRequested() { return false; }

bool RunUnlessStopped(std::function<void()> work) {
  work();
  return true;
}

// No Windows caller asks to be told.
void SayLastSend() {}

}  // namespace varnel::platform
