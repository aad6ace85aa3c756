#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Bytes are carried through text losslessly: each byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC80 to U+DCFF (kEscapedByte +
// byte, as Python's surrogate escape does) and turns back into the same
// byte, so a Linux argument, file name or path round-trips exactly. No
// valid text holds a lone surrogate, so the way back can tell it from a
// character. Any other unpaired surrogate becomes U+FFFD, as the Windows
// converter renders it.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Replaces `utf8Text` with the UTF-8 form of `wideText` up to its first NUL.
void WideToUtf8(std::u16string_view wideText, std::string& utf8Text);

// For code that shows text and must tell an escaped byte or an unpaired
// surrogate from a character.
constexpr char16_t kEscapedByte = 0xDC00;
constexpr bool IsEscapedByte(char16_t c) {
  return c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF;
}
constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace varnel
