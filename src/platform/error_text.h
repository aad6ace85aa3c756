#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::platform {

// The system's message text for an error code, as the system gives it
// (normally ending in a line break), or nothing when it has none.
std::optional<std::u16string> SystemMessage(std::uint32_t code);

// One write of `text` to the standard error stream, as UTF-8.
void WriteStandardError(std::u16string_view text);

}  // namespace varnel::platform
