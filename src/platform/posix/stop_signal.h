#pragma once

#include <signal.h>

namespace varnel::platform::posix {

// Takes SIGTERM and SIGINT as the stop request (stop_request.h) for the
// rest of a ping run.
void WatchForStopRequest();

// The signal mask for the echo service's waits: the one in force with the
// stop request let through, so that it ends a wait.
const sigset_t* WaitMask();

}  // namespace varnel::platform::posix
