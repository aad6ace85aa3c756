#pragma once

namespace varnel::platform {

// Starts the socket library before the first resolution (a no-op where the
// system needs no start).
void StartSockets();

}  // namespace varnel::platform
