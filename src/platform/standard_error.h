#pragma once

#include <string_view>

namespace varnel::platform {

// One write of `text` to the standard error stream, as UTF-8.
void WriteStandardError(std::u16string_view text);

}  // namespace varnel::platform
