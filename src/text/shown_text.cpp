#include "text/shown_text.h"

#include <algorithm>
#include <iterator>

#include "text/utf.h"

namespace varnel {
namespace {

struct Range {
  char32_t first, last;
};

// Unicode 15.0's format characters (Cf), then U+2028 and U+2029.
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsInvisible(char32_t c) {
  return std::any_of(std::begin(kInvisible), std::end(kInvisible),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

void AppendEscape(std::u16string& out, std::u16string_view prefix, char32_t value, int digits) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[value >> shift & 0xF];
}

}  // namespace

std::u16string ShownText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool pair = IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    const char32_t code = pair ? 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00) : c;
    const bool unpaired = !pair && (IsHighSurrogate(c) || IsLowSurrogate(c));
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, u"\\x", c, 2);
    } else if (IsEscapedByte(c)) {
      AppendEscape(out, u"\\x", c - kEscapedByte, 2);
    } else if ((c >= 0x80 && c <= 0x9F) || unpaired || IsInvisible(code)) {
      AppendEscape(out, pair ? u"\\U" : u"\\u", code, pair ? 8 : 4);
    } else {
      out += text.substr(i, pair ? 2 : 1);
    }
    i += pair;
  }
  return out;
}

}  // namespace varnel
