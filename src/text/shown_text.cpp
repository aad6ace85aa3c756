#include "text/shown_text.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "text/utf.h"

namespace varnel {
namespace {

struct Range {
  char32_t first, last;
};

// Unicode 15.0's format characters (Cf) and default-ignorable code points
// (combining grapheme joiner, variation selectors, Mongolian selectors,
// Khmer inherent vowels, the Hangul fillers and the reserved U+FFF0 to
// U+FFF8 among them), then U+2028 and U+2029. Each of them can be in a
// name without being seen: "fire\ufe0ffox" reads as "firefox".
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

// The space separators (Zs): each is drawn as an empty cell or wider.
constexpr Range kBlank[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

bool InRanges(std::span<const Range> ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

void AppendEscape(std::u16string& out, std::u16string_view prefix, char32_t value, int digits) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[value >> shift & 0xF];
}

// Appends the shown form of the character at `text[i]`; returns the code
// units it took (2 for a surrogate pair).
std::size_t AppendShown(std::u16string& out, std::u16string_view text, std::size_t i) {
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
  return pair ? 2 : 1;
}

std::size_t BlankRun(std::u16string_view text, std::size_t i) {
  std::size_t end = i;
  while (end < text.size() && InRanges(kBlank, text[end])) ++end;
  return end - i;
}

std::u16string Number(std::size_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// The shown text in pieces that a cut may not split, each with the number
// of characters of `text` it stands for.
struct Piece {
  std::u16string shown;
  std::size_t characters = 1;
};

std::vector<Piece> ShownPieces(std::u16string_view text) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    Piece piece;
    if (const std::size_t blanks = BlankRun(text, i); blanks >= kLongBlankRun) {
      piece.shown.append(u"[").append(Number(blanks)).append(u" blanks]");
      piece.characters = blanks;
      i += blanks;
    } else {
      i += AppendShown(piece.shown, text, i);
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::u16string NotShown(std::size_t characters) {
  return std::u16string(u" [... ")
      .append(Number(characters))
      .append(u" more characters not shown]");
}

}  // namespace

bool IsInvisible(char32_t c) { return InRanges(kInvisible, c); }

std::u16string ShownText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) i += AppendShown(out, text, i);
  return out;
}

std::u16string ShownWithin(std::u16string_view text, std::size_t room) {
  const std::vector<Piece> pieces = ShownPieces(text);
  std::size_t length = 0, characters = 0;
  for (const Piece& piece : pieces) {
    length += piece.shown.size();
    characters += piece.characters;
  }
  std::u16string out;
  if (length <= room) {
    for (const Piece& piece : pieces) out += piece.shown;
    return out;
  }
  // The marker for every character is at least as long as the one written.
  const std::size_t kept = room - std::min(room, NotShown(characters).size());
  std::size_t shownCharacters = 0;
  for (const Piece& piece : pieces) {
    if (out.size() + piece.shown.size() > kept) break;
    out += piece.shown;
    shownCharacters += piece.characters;
  }
  return out + NotShown(characters - shownCharacters);
}

}  // namespace varnel
