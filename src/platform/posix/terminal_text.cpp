/*
 * Copies text one UTF-16 unit at a time, putting visible hex escapes in place of units a terminal
 * could act on. The result can be longer than the input.
 */
#include "platform/posix/terminal_text.h"

#include "text/utf.h"

namespace varnel::platform::posix {
namespace {

void AppendEscape(std::u16string& out, std::u16string_view prefix, unsigned value) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out += prefix;
  // High digit first: ESC, 0x1B, gives 1 then b, shown as \x1b.
  out += kHex[value >> 4 & 0xF];
  out += kHex[value & 0xF];
}

}  // namespace

std::u16string TerminalSafe(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, u"\\x", c);
    } else if (c >= 0x80 && c <= 0x9F) {
      AppendEscape(out, u"\\u00", c);
    } else if (IsEscapedByte(c)) {
      AppendEscape(out, u"\\x", c - kEscapedByte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace varnel::platform::posix
