#include "ping/error_message.h"

#include "ping/report_format.h"
#include "platform/error_text.h"
#include "platform/standard_error.h"

namespace varnel {

std::u16string GetErrorMessage(std::uint32_t dwError) {
  if (dwError == 0) dwError = platform::LastSystemError();
  return platform::SystemMessage(dwError).value_or(u"UNKNOWN_ERROR");
}

void DiagnoseFailure(std::string_view call, std::uint32_t error) {
  std::u16string line(kDiagnosticHead.begin(), kDiagnosticHead.end());
  line.append(call.begin(), call.end());
  line.append(kFailedWith.begin(), kFailedWith.end());
  line += GetErrorMessage(error);
  line += u"\n";
  platform::WriteStandardError(line);
}

}  // namespace varnel
