/*
 * Copies an open request into the shell's own structure and reports whether ShellExecuteExW took
 * it.
 */
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/win32/wide.h"

namespace varnel::platform {

bool ShellExecuteOpen(const ShellRequest& request) {
  SHELLEXECUTEINFOW execInfo;
  // Clears the members not set below, which the shell would otherwise read as garbage; `cbSize`
  // tells it the structure's layout.
  ZeroMemory(&execInfo, sizeof execInfo);
  execInfo.cbSize = sizeof execInfo;
  execInfo.fMask = SEE_MASK_DEFAULT;
  execInfo.lpVerb = Wide(request.verb);
  execInfo.lpFile = Wide(request.file);
  execInfo.lpParameters = Wide(request.parameters);
  execInfo.lpDirectory = Wide(request.directory);
  execInfo.nShow = request.show == ShowMode::kNoActivate ? SW_SHOWNA : SW_SHOWNORMAL;
  return ShellExecuteExW(&execInfo) != FALSE;
}

}  // namespace varnel::platform
