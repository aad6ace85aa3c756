#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnel::platform {

// A system error as the system numbers it. Only the backend that gave it
// reads it, through SystemMessage.
using ErrorCode = std::uint32_t;

// The system's message text for `code`, as the system gives it (normally
// ending in a line break), or nothing when it has none.
std::optional<std::u16string> SystemMessage(ErrorCode code);

// The error of the system call that failed last on this thread.
ErrorCode LastSystemError();

}  // namespace varnel::platform
