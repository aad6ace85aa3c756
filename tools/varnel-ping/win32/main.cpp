#include <windows.h>

#include "interrupt.h"
#include "platform/win32/wide.h"
#include "run.h"
#include "text/utf.h"
#include "varnel/ping_call.h"

namespace {

// Ctrl-C or a closed console ends varnel-ping, and the launchers it waits
// for with it; after Ctrl-C it prints what it knows, as fping does, and
// ends with fping's status.
BOOL WINAPI Stop(DWORD event) {
  varnel::caller::StopPings();
  if (event != CTRL_C_EVENT) return FALSE;
  varnel::ping_tool::Interrupt();
  return TRUE;
}

}  // namespace

// Windows hands the arguments over as UTF-16; the tool works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleCtrlHandler(Stop, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(varnel::Utf16ToUtf8(varnel::platform::Utf16(argv[i])));
  SetConsoleOutputCP(CP_UTF8);
  const std::string name =
      argc > 0 ? varnel::Utf16ToUtf8(varnel::platform::Utf16(argv[0])) : std::string();
  return varnel::ping_tool::Run(args, stdout, stderr, varnel::ping_tool::DefaultsFor(name));
}
