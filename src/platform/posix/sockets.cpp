#include "platform/sockets.h"

namespace varnel::platform {

// Linux sockets need no start-up.
void StartSockets() {}

}  // namespace varnel::platform
