#pragma once

#include <functional>

// A caller's request that a ping run end early and hand over what it has:
// SIGTERM or SIGINT on Linux, to a launcher whose caller asked for hand-over,
// and on Windows the caller's stop event (extensions.h).
namespace varnel::platform {

// True once the request has come. The POSIX backend's waits (PauseUntil,
// WaitForAll) return early when it comes.
bool StopRequested();

// Runs `work`, which may block for long (a name lookup, which nothing can
// interrupt), and returns true once it has run; where a stop request comes
// first, returns false at once, and `work` finishes on a thread of its own
// that nobody waits for. It must own what it touches.
bool RunUnlessStopped(std::function<void()> work);

}  // namespace varnel::platform
