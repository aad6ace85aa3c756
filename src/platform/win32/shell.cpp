#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/win32/wide.h"

namespace varnel::platform {

bool ShellExecuteOpen(const ShellRequest& request) {
  SHELLEXECUTEINFOW execInfo;
  ZeroMemory(&execInfo, sizeof execInfo);
  execInfo.cbSize = sizeof execInfo;
  execInfo.fMask = SEE_MASK_DEFAULT;
  execInfo.lpVerb = Wide(request.lpVerb);
  execInfo.lpFile = Wide(request.lpFile);
  execInfo.lpParameters = Wide(request.lpParameters);
  execInfo.lpDirectory = Wide(request.lpDirectory);
  execInfo.nShow = request.nShow;
  return ShellExecuteExW(&execInfo) != FALSE;
}

}  // namespace varnel::platform
