#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Both directions replace what cannot be converted (an unpaired surrogate,
// a malformed UTF-8 sequence) with U+FFFD, as the Windows converters do.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace varnel
