#include "platform/posix/terminal_text.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace varnel::platform::posix {
namespace {

// Nothing that reaches the terminal may act on it; everything else reads as
// it was given.
TEST(TerminalSafe, ShowsControlsEscapedAndKeepsText) {
  struct Case {
    std::u16string text;
    std::u16string shown;
  } const cases[] = {
      {u"/usr/bin/true", u"/usr/bin/true"},
      {u"caf\u00e9 \u3042 \U0001F600 \\x1b", u"caf\u00e9 \u3042 \U0001F600 \\x1b"},
      {u"\x1b[2K\r/usr/bin/true", u"\\x1b[2K\\x0d/usr/bin/true"},
      {u"a\nWorking dir : /", u"a\\x0aWorking dir : /"},
      {u"\t\x07\x08\x7f", u"\\x09\\x07\\x08\\x7f"},
      {std::u16string(u"a\0b", 3), u"a\\x00b"},
      {u"\u009b2J\u0085\u00a0", u"\\u009b2J\\u0085\u00a0"},
      {Utf8ToUtf16("\x9b"
                   "2J\xff"),
       u"\\x9b2J\\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.shown));
    EXPECT_EQ(TerminalSafe(c.text), c.shown);
  }
}

}  // namespace
}  // namespace varnel::platform::posix
