#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "interrupt.h"
#include "posix/unprivileged.h"
#include "run.h"
#include "varnel/ping_call.h"

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> ending = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// Stopped from outside, varnel-ping stops the launchers it waits for. The
// run then waits for each of them to end and removes the sockets it
// serves, so that none outlives it; after Ctrl-C it prints what it knows,
// as fping does, and ends with fping's status, after SIGTERM or SIGHUP it
// ends as the signal would have ended it.
void Stop(int signal) {
  if (signal != SIGINT) ending = signal;
  varnel::ping_tool::Interrupt(signal != SIGINT);
  varnel::caller::StopPings();
}

void EndAs(int signal) {
  std::fflush(nullptr);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  // Before an option, a file or the environment is read. It ends at once,
  // running no exit handler in a process that holds privilege (a
  // sanitizer's leak check there fails, and would change the status).
  if (const auto why = varnel::ping_tool::UnexpectedPrivilege()) {
    std::fprintf(stderr, "varnel-ping: %s\n", why->c_str());
    std::_Exit(4);
  }
  struct sigaction stop = {};
  stop.sa_handler = Stop;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
  struct sigaction summary = {};
  summary.sa_handler = [](int) { varnel::ping_tool::AskForSummary(); };
  summary.sa_flags = SA_RESTART;
  sigaction(SIGQUIT, &summary, nullptr);
  const int status =
      varnel::ping_tool::Run({argv + 1, argv + argc}, stdout, stderr,
                             varnel::ping_tool::DefaultsFor(argc > 0 ? argv[0] : ""));
  if (ending != 0) EndAs(ending);
  return status;
}
