#include <signal.h>

#include <cstdio>
#include <string>

#include "app/dispatch.h"
#include "ping/extensions.h"
#include "ping/ping_mode.h"
#include "platform/environment.h"
#include "platform/posix/caller_environment.h"
#include "platform/posix/echo_service.h"
#include "platform/posix/pipe_early.h"
#include "platform/posix/privilege.h"
#include "platform/posix/stop_signal.h"
#include "text/utf.h"

// Linux hands over an argument vector, not one line: the text is the
// arguments joined by single blanks, so one argument passes exactly as given.
//
// Privilege from the launcher's file (cap_net_raw, a set-uid bit) serves one
// thing, the raw ICMP socket of ping mode: that socket is opened first, and
// names, the caller's pipe and launched programs are all dealt with without
// it. A launcher that cannot give it up does not go on; one that did hands
// on the caller's environment as it was given.
//
// A caller that asks for hand-over (extensions.h) gets a launcher that
// connects to its pipe at once and takes SIGTERM and SIGINT as a stop; any
// other gets the original lifecycle. SIGQUIT, which a terminal's quit key
// sends the caller's whole foreground group, never ends a ping run.
int main(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  const std::u16string cmdLine = varnel::Utf8ToUtf16(joined);
  namespace posix = varnel::platform::posix;
  const std::string environment = posix::CallerEnvironment(argc, argv);
  // The ICMP socket of the coming ping run is opened now, while the launcher
  // may still hold the privilege that a raw socket needs.
  const bool pingMode = varnel::IsPingMode(cmdLine);
  const bool handOver =
      pingMode &&
      varnel::ReadExtensions(varnel::platform::EnvironmentValue(varnel::kExtensionsVariable))
          .handOver;
  if (pingMode) {
    signal(SIGQUIT, SIG_IGN);
    posix::EchoService::Instance().OpenEarly();
    if (handOver) posix::WatchForStopRequest();
  }
  if (const auto failure = posix::DropPrivilege()) {
    std::fprintf(stderr, "varnel-launch: cannot give up privileges: %s\n", failure->c_str());
    return -1;
  }
  posix::RestoreEnvironment(environment);
  if (const auto pipename = handOver ? varnel::PingPipeName(cmdLine) : std::nullopt) {
    posix::OpenPipeEarly(*pipename);
  }
  return varnel::DispatchMode(cmdLine);
}
