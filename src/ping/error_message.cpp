#include "ping/error_message.h"

#include "platform/error_text.h"
#include "platform/icmp.h"

namespace varnel {

std::u16string GetErrorMessage(std::uint32_t dwError) {
  if (dwError == 0) dwError = platform::LastError();
  return platform::SystemMessage(dwError).value_or(u"UNKNOWN_ERROR");
}

}  // namespace varnel
