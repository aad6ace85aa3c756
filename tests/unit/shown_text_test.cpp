#include "text/shown_text.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace varnel {
namespace {

// Nothing shown may act on the screen or read as other text than it is;
// everything else reads as it was given.
TEST(ShownText, ShowsWhatCouldMisleadEscapedAndKeepsText) {
  struct Case {
    std::u16string text;
    std::u16string shown;
  } const cases[] = {
      {u"/usr/bin/true", u"/usr/bin/true"},
      {u"caf\u00e9 \u3042 \U0001F600 \\x1b \u05d0\u05d1",
       u"caf\u00e9 \u3042 \U0001F600 \\x1b \u05d0\u05d1"},
      {u"\x1b[2K\r/usr/bin/true", u"\\x1b[2K\\x0d/usr/bin/true"},
      {u"a\nWorking dir : /", u"a\\x0aWorking dir : /"},
      {u"\t\x07\x08\x7f", u"\\x09\\x07\\x08\\x7f"},
      {std::u16string(u"a\0b", 3), u"a\\x00b"},
      {u"\u009b2J\u0085\u00a0", u"\\u009b2J\\u0085\u00a0"},
      {Utf8ToUtf16("\x9b"
                   "2J\xff"),
       u"\\x9b2J\\xff"},
      // Reordering: "x\u202efdp.sh" would read "xhs.pdf".
      {u"x\u202efdp.sh", u"x\\u202efdp.sh"},
      {u"\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\u200e\u200f\u061c",
       u"\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c"},
      // Invisible: a name that looks like another.
      {u"a\u200bb\u2060c\ufeffd\u00ade", u"a\\u200bb\\u2060c\\ufeffd\\u00ade"},
      // A separator starts a line that could forge the next one.
      {u"/bin/x\u2028Working dir : /", u"/bin/x\\u2028Working dir : /"},
      {u"p\u2029q", u"p\\u2029q"},
      // Beyond U+FFFF: tag characters hide text; other pairs stay.
      {u"a\U000E0041\U000E007Fb", u"a\\U000e0041\\U000e007fb"},
      {u"\U0001D173\U0001F600", u"\\U0001d173\U0001F600"},
      // Default-ignorable: drawn as nothing, so "fire\ufe0ffox" would read
      // as "firefox".
      {u"fire\ufe0ffox", u"fire\\ufe0ffox"},
      {u"a\u034fb\u180bc\u17b4d\u115fe\u3164f\uffa0g\ufff0",
       u"a\\u034fb\\u180bc\\u17b4d\\u115fe\\u3164f\\uffa0g\\ufff0"},
      {u"x\U000E0100y", u"x\\U000e0100y"},
      // A lone surrogate that stands for no byte.
      {std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)}, u"a\\ud83db\\ude00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.shown));
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace varnel
