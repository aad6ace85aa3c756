#include "platform/stop_request.h"

#include <signal.h>

#include "platform/posix/stop_signal.h"

namespace varnel::platform {
namespace {

volatile sig_atomic_t requested = 0;

void Request(int) { requested = 1; }

}  // namespace

// SIGTERM stays blocked but inside the echo service's waits, which unblock
// it atomically: a request that comes between a look at the flag and the
// wait still ends the wait at once.
void posix::WatchForStopRequest() {
  struct sigaction take = {};
  take.sa_handler = Request;
  sigemptyset(&take.sa_mask);
  sigaction(SIGTERM, &take, nullptr);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
}

bool StopRequested() { return requested != 0; }

const sigset_t* posix::WaitMask() {
  static sigset_t mask = [] {
    sigset_t current;
    sigprocmask(SIG_BLOCK, nullptr, &current);
    sigdelset(&current, SIGTERM);
    return current;
  }();
  return requested ? nullptr : &mask;
}

}  // namespace varnel::platform
