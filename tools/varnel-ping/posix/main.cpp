#include <signal.h>

#include "interrupt.h"
#include "run.h"
#include "varnel/ping_call.h"

namespace {

void EndAs(int signal) {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

// Stopped from outside, varnel-ping stops the launchers it waits for and
// removes the sockets it serves, then ends as the signal would have ended
// it; after Ctrl-C it prints what it knows, as fping does, and ends with
// fping's status.
void Stop(int signal) {
  varnel::caller::StopPings();
  if (signal == SIGINT) {
    varnel::ping_tool::Interrupt();
    return;
  }
  EndAs(signal);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction stop = {};
  stop.sa_handler = Stop;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
  return varnel::ping_tool::Run({argv + 1, argv + argc}, stdout, stderr,
                                varnel::ping_tool::DefaultsFor(argc > 0 ? argv[0] : ""));
}
