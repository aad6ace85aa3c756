#include "platform/stop_request.h"

namespace varnel::platform {

bool StopRequested() { return false; }

}  // namespace varnel::platform
