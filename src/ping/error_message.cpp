/*
 * Turns an error code into text through the platform layer, with a fixed fallback.
 */
#include "ping/error_message.h"

#include "platform/error_text.h"

namespace varnel {

std::u16string GetErrorMessage(std::uint32_t dwError) {
  if (dwError == 0) dwError = platform::LastSystemError();
  return platform::SystemMessage(dwError).value_or(u"UNKNOWN_ERROR");
}

}  // namespace varnel
