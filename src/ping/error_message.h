#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// The system's text for `dwError`, or for the last error when it is 0;
// "UNKNOWN_ERROR" when the system has none.
std::u16string GetErrorMessage(std::uint32_t dwError);

}  // namespace varnel
