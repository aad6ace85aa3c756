#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "text/utf.h"

namespace varnel::platform {

// Ends in a line feed as the Windows texts end in a line break.
std::optional<std::u16string> SystemMessage(ErrorCode code) {
  char buffer[256];
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (!text || !*text) return std::nullopt;
  return Utf8ToUtf16(std::string(text) + "\n");
}

ErrorCode LastSystemError() { return static_cast<ErrorCode>(errno); }

}  // namespace varnel::platform
