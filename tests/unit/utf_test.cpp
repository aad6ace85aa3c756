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

TEST(Utf, ReplacesWhatCannotBeConverted) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } const cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\x80"
       "b",
       u"a\uFFFD"
       u"b"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE3\x81", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

}  // namespace
}  // namespace varnel
