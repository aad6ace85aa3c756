#include "platform/stop_request.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <thread>

#include "platform/posix/stop_signal.h"

namespace varnel::platform {
namespace {

volatile sig_atomic_t requested = 0;
bool watching = false;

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
  watching = true;
}

bool StopRequested() { return requested != 0; }

// Where no stop can come, `work` runs here. Else on a thread of its own,
// which signals an eventfd when it is done; the wait for that lets the stop
// request through, as the echo service's waits do. The thread blocks every
// signal, so that a request always reaches the thread that waits for it.
bool RunUnlessStopped(std::function<void()> work) {
  if (StopRequested()) return false;
  const int done = watching ? eventfd(0, EFD_CLOEXEC) : -1;
  if (done < 0) {
    work();
    return true;
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  // The thread may outlive this call: it owns `work`.
  std::thread([work = std::move(work), done] {
    work();
    const std::uint64_t one = 1;
    if (write(done, &one, sizeof one) < 0) return;
  }).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pollfd wait{done, POLLIN, 0};
  while (!requested && ppoll(&wait, 1, nullptr, posix::WaitMask()) < 0 && errno == EINTR) {
  }
  // A thread still at work keeps the descriptor: it is left open for it.
  if (requested && !(wait.revents & POLLIN)) return false;
  close(done);
  return true;
}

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
