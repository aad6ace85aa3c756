/*
 * Feeds strings to ReadTimeout: leading blanks are skipped, some Unicode ones included, reading
 * stops at the first character that is not an ASCII digit, and text with no number in front gives
 * 500.
 */
#include "ping/timeout.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace varnel {
namespace {

TEST(ReadTimeout, ReadsAsPercentD) {
  struct Case {
    std::u16string_view text;
    // Larger values keep their low 32 bits: 4294967796 is 4294967296 + 500, hence 500.
    std::int32_t timeout;
  } const cases[] = {
      {u"1000", 1000},
      {u"", 500},
      {u"   ", 500},
      {u"abc", 500},
      {u"-", 500},
      {u"+", 500},
      {u"- 5", 500},
      {u"  \t+250", 250},
      {u"\r\n\v\f42", 42},
      {u"75ms", 75},
      {u"0x1F", 0},
      {u"-1", -1},
      {u"-0", 0},
      {u"2147483647", 2147483647},
      {u"2147483648", -2147483647 - 1},
      {u"4294967295", -1},
      {u"4294967296", 0},
      {u"4294967796", 500},
      {u"99999999999", 1215752191},
      {u"\u0661\u0662", 500},
      {u"12\u0663", 12},
      {u"\u00a042", 42},
      {u"\u3000\u2003-7", -7},
      {u"\u0085 1", 500},
      {u"\u200b1", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(ReadTimeout(c.text), c.timeout);
  }
}

}  // namespace
}  // namespace varnel
