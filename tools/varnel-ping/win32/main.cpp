#include <windows.h>

#include "varnel/ping_call.h"
#include "platform/win32/wide.h"
#include "run.h"
#include "text/utf.h"

namespace {

// Ctrl-C or a closed console ends varnel-ping; the launcher it waits for is
// ended with it.
BOOL WINAPI Stop(DWORD) {
  varnel::caller::StopPings();
  return FALSE;
}

}  // namespace

// Windows hands the arguments over as UTF-16; the tool works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleCtrlHandler(Stop, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(varnel::Utf16ToUtf8(varnel::platform::Utf16(argv[i])));
  SetConsoleOutputCP(CP_UTF8);
  return varnel::ping_tool::Run(args, stdout, stderr);
}
