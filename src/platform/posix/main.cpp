#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/dispatch.h"
#include "platform/posix/privilege.h"
#include "text/utf.h"

// Linux hands over an argument vector, not one line: the text is the
// arguments joined by single blanks, so one argument passes exactly as given.
//
// Privilege from the launcher's file (cap_net_raw, a set-uid bit) serves one
// thing, the raw ICMP socket of ping mode: that socket is opened first, and
// names, the caller's pipe and launched programs are all dealt with without
// it. A launcher that cannot give it up does not go on.
int main(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  const std::u16string cmdLine = varnel::Utf8ToUtf16(joined);
  if (varnel::IsPingMode(cmdLine)) varnel::platform::posix::OpenIcmpEarly();
  if (!varnel::platform::posix::DropPrivilege()) {
    std::fprintf(stderr, "varnel-launch: cannot give up privileges: %s\n", std::strerror(errno));
    return -1;
  }
  return varnel::DispatchMode(cmdLine);
}
