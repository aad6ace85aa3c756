#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Bytes are carried through text losslessly: each byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC80 to U+DCFF and turns back
// into the same byte, so a Linux argument, file name or path round-trips
// exactly. Any other unpaired surrogate becomes U+FFFD, as the Windows
// converter renders it.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Replaces `utf8Text` with the UTF-8 form of `wideText` up to its first NUL.
void WideToUtf8(std::u16string_view wideText, std::string& utf8Text);

}  // namespace varnel
