#include "platform/stop_request.h"

#include <signal.h>

#include <initializer_list>

#include "platform/posix/stop_signal.h"

namespace varnel::platform {
namespace {

volatile sig_atomic_t requested = 0;

void Request(int) { requested = 1; }

}  // namespace

// The signals that ask a run to end early: SIGTERM, and SIGINT, which a
// terminal's Ctrl-C sends the caller's whole process group, launchers
// included (one that started with SIGINT ignored keeps ignoring it, as a
// background job's must). They stay blocked but inside the echo service's
// waits, which unblock them atomically: a request that comes between a look
// at the flag and the wait still ends the wait at once.
void posix::WatchForStopRequest() {
  struct sigaction take = {};
  take.sa_handler = Request;
  sigemptyset(&take.sa_mask);
  sigset_t watched;
  sigemptyset(&watched);
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction before = {};
    sigaction(signal, nullptr, &before);
    if (signal == SIGINT && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &take, nullptr);
    sigaddset(&watched, signal);
  }
  sigprocmask(SIG_BLOCK, &watched, nullptr);
}

bool StopRequested() { return requested != 0; }

const sigset_t* posix::WaitMask() {
  static sigset_t mask = [] {
    sigset_t current;
    sigprocmask(SIG_BLOCK, nullptr, &current);
    sigdelset(&current, SIGTERM);
    sigdelset(&current, SIGINT);
    return current;
  }();
  return requested ? nullptr : &mask;
}

}  // namespace varnel::platform
