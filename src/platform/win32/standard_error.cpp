/*
 * Converts the text to UTF-8 and passes it whole to one WriteFile call, past the runtime's stream
 * buffers.
 */
#include <windows.h>

#include "platform/standard_error.h"
#include "text/utf.h"

namespace varnel::platform {

void WriteStandardError(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

}  // namespace varnel::platform
