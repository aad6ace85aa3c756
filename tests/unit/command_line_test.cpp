/*
 * Checks how the program name is cut from a raw command line, while the text behind it stays as it
 * was, quotes, backslashes and trailing blanks included.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace varnel {
namespace {

// The name ends at the first blank outside quotes, so text glued to a closing quote belongs to it.
// Control characters such as 0x01 count as blanks.
TEST(CommandLineText, CutsTheProgramNameAndTheBlanksBehindIt) {
  struct Case {
    std::u16string_view line;
    std::u16string_view text;
  } const cases[] = {
      {u"launcher.exe ICMP|500|p|h|", u"ICMP|500|p|h|"},
      {u"\"C:\\Program Files\\launcher.exe\"   ICMP|500|p|h|", u"ICMP|500|p|h|"},
      {u"launcher.exe\ta|b|c|d|e|  ", u"a|b|c|d|e|  "},
      {u"launcher.exe \t \r\n", u""},
      {u"launcher.exe", u""},
      {u"", u""},
      {u"launcher.exe \"a|b|c|d|e|\"", u"\"a|b|c|d|e|\""},
      {u"\"C:\\launcher.exe\"a|b|c|d|e|", u""},
      {u"\"C:\\launcher.exe\"a|b c|d|e|", u"c|d|e|"},
      {u"\"C:\\my launcher.exe a|b|c|d|e|", u""},
      {u"x\u00e9\u3042.exe \u00e9|", u"\u00e9|"},
      {u"launcher.exe \x01\x1f"
       u"a \"b\" \\c",
       u"a \"b\" \\c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    EXPECT_EQ(CommandLineText(c.line), c.text);
  }
}

}  // namespace
}  // namespace varnel
