#include <signal.h>

#include "varnel/ping_call.h"
#include "run.h"

namespace {

// Stopped from outside, varnel-ping stops the launcher it waits for and
// removes the socket it serves, then ends as the signal would have ended it.
void Stop(int signal) {
  varnel::caller::StopPings();
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction stop = {};
  stop.sa_handler = Stop;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
  return varnel::ping_tool::Run({argv + 1, argv + argc}, stdout, stderr);
}
