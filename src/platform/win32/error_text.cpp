#include <windows.h>

#include "platform/error_text.h"
#include "platform/win32/wide.h"

namespace varnel::platform {

// FORMAT_MESSAGE_IGNORE_INSERTS: with no arguments to give, a system text
// with insert sequences would otherwise read arguments that are not there.
std::optional<std::u16string> SystemMessage(ErrorCode code) {
  wchar_t* pstrErrorMsg = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&pstrErrorMsg), 0, nullptr);
  if (length == 0) return std::nullopt;
  std::u16string ret(Utf16(pstrErrorMsg), length);
  LocalFree(pstrErrorMsg);
  return ret;
}

ErrorCode LastSystemError() { return GetLastError(); }

}  // namespace varnel::platform
