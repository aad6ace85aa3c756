#include "platform/stop_request.h"
#include "platform/progress.h"

namespace varnel::platform {

bool StopRequested() { return false; }

// No Windows caller asks to be told.
void SayLastSend() {}

}  // namespace varnel::platform
