/*
 * Checks the conversions between UTF-8 and UTF-16. Valid text maps both ways. A byte that is not
 * part of valid UTF-8 travels as the lone surrogate 0xDC00 + byte and turns back into that byte.
 */
#include "text/utf.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(Utf, ConvertsBothWays) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } const cases[] = {
      {u"", ""},
      {u"host-1.example", "host-1.example"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u3042", "\xE3\x81\x82"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

// Carried bytes run from 0x80 to 0xFF, so DC7F and DD00 lie just outside and become U+FFFD, EF BF
// BD in UTF-8.
TEST(Utf, ReplacesUnpairedSurrogatesThatCarryNoByte) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } const cases[] = {
      {u"a\xD800"
       u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"\xDC7F", "\xEF\xBF\xBD"},
      {u"\xDD00", "\xEF\xBF\xBD"},
      {u"\xDBFF\xDBFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

// Linux hands over bytes: whatever is not UTF-8 must come back unchanged.
TEST(Utf, CarriesBytesThatAreNotUtf8BothWays) {
  struct Case {
    std::string bytes;
    // ED B2 80 would decode to the surrogate DC80, which UTF-8 forbids, so its three bytes are
    // carried singly.
    std::u16string utf16;
  } const cases[] = {
      {"\xFF", u"\xDCFF"},
      {"a\x80"
       "b",
       u"a\xDC80"
       u"b"},
      {"\xC3", u"\xDCC3"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"\xE3\x81", u"\xDCE3\xDC81"},
      {"\xF0\x90\x82\x80\x9B", u"\U00010080\xDC9B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.bytes);
  }
  std::string everyByte;
  // C3 opens a two-byte sequence: before 80 to BF it forms a character, elsewhere it is carried
  // alone.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b), everyByte += "\xC3";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(everyByte)), everyByte);
}

TEST(WideToUtf8, ConvertsUpToTheFirstNul) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } const cases[] = {
      {u"", ""},
      {u"localhost", "localhost"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    // Shows that the output is replaced, even by empty text.
    std::string utf8 = "former content";
    WideToUtf8(c.wide, utf8);
    EXPECT_EQ(utf8, c.utf8);
  }
}

}  // namespace
}  // namespace varnel
