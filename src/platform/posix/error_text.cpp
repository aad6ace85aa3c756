#include <unistd.h>

#include <cstring>

#include "platform/error_text.h"
#include "text/utf.h"

namespace varnel::platform {

// Ends in a line feed as the Windows texts end in a line break.
std::optional<std::u16string> SystemMessage(std::uint32_t code) {
  char buffer[256];
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (!text || !*text) return std::nullopt;
  return Utf8ToUtf16(std::string(text) + "\n");
}

void WriteStandardError(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  (void)!write(STDERR_FILENO, utf8.data(), utf8.size());
}

}  // namespace varnel::platform
