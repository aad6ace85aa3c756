#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

// The system's text for `dwError`, or for the last error when it is 0;
// "UNKNOWN_ERROR" when the system has none.
std::u16string GetErrorMessage(std::uint32_t dwError);

// Says on standard error that `call` failed, and the system's reason for
// `error`, as the launcher's callers read it (report_format.h).
void DiagnoseFailure(std::string_view call, std::uint32_t error);

}  // namespace varnel
