#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "app/dispatch.h"
#include "platform/win32/wide.h"

// The text comes from GetCommandLineW rather than the runtime's lpCmdLine so
// that the program name is cut by the launcher's own, tested rule.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* processCommandLine = GetCommandLineW();
  const std::u16string cmdLine(varnel::CommandLineText(
      processCommandLine ? varnel::platform::Utf16(processCommandLine) : u""));
  return varnel::DispatchMode(cmdLine);
}
