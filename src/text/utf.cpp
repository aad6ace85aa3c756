/*
 * Converts between UTF-8 and UTF-16 without ever failing. A byte that is not valid UTF-8 becomes
 * one code unit, kEscapedByte plus its value, and Utf16ToUtf8 turns such a unit back into the raw
 * byte. Other unpaired surrogates have no UTF-8 form and come out as U+FFFD.
 */
#include "text/utf.h"

namespace varnel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The value picks the length, one to four bytes: U+20AC takes three, E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Beyond U+FFFF the value less 0x10000 is split into two ten-bit halves: U+1F600 leaves 0xF600,
// giving D83D DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence starting at `i`, advancing `i` past it. An
// invalid lead byte, an overlong form, a surrogate or a truncated sequence
// consumes one byte and yields that byte escaped.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const char32_t escaped = kEscapedByte + lead;
  int extra;
  char32_t cp;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return escaped;
  }
  // Reads ahead with `j` and leaves `i` just behind the lead byte until the sequence proves valid,
  // so the bytes after a bad lead are decoded afresh.
  std::size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
      return escaped;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
  }
  // `minimum` catches overlong forms: C0 80 decodes to 0, below 0x80, and so ends up as two
  // escaped bytes.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return escaped;
  i = j;
  return cp;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Complete pairs go first, before either half can be taken for an escaped byte or a lone
    // surrogate; `++i` consumes the low half.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (IsEscapedByte(c)) {
      out += static_cast<char>(c - kEscapedByte);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
  return out;
}

void WideToUtf8(std::u16string_view wideText, std::string& utf8Text) {
  // Stops at the first null; without one, find returns npos and substr takes the whole text.
  utf8Text = Utf16ToUtf8(wideText.substr(0, wideText.find(u'\0')));
}

}  // namespace varnel
