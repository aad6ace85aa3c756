/*
 * Converts the text to UTF-8 and writes it unbuffered, adding no newline and ignoring failure.
 */
#include <unistd.h>

#include "platform/standard_error.h"
#include "text/utf.h"

namespace varnel::platform {

void WriteStandardError(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  (void)!write(STDERR_FILENO, utf8.data(), utf8.size());
}

}  // namespace varnel::platform
