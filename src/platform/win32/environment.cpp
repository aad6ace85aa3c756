/*
 * Reads an environment variable as UTF-8; an unset, empty or unreadable one gives an empty string.
 */
#include <windows.h>

#include <vector>

#include "platform/environment.h"
#include "text/utf.h"

namespace varnel::platform {

std::string EnvironmentValue(std::string_view name) {
  const std::u16string wideName = Utf8ToUtf16(std::string(name));
  const auto* key = reinterpret_cast<const wchar_t*>(wideName.c_str());
  const DWORD needed = GetEnvironmentVariableW(key, nullptr, 0);
  if (needed == 0) return "";
  std::vector<wchar_t> value(needed);
  const DWORD length = GetEnvironmentVariableW(key, value.data(), needed);
  // `needed` counts the terminating null and `length` does not, so `length >= needed` means the
  // value grew between the calls.
  if (length == 0 || length >= needed) return "";
  return Utf16ToUtf8(std::u16string(value.begin(), value.begin() + length));
}

}  // namespace varnel::platform
