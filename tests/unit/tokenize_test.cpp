/*
 * Runs one table through Tokenize twice: first comparing fields and remainder with the listed
 * ones, then joining them back into the input. A field counts once a delimiter closes it. Whatever
 * follows the last delimiter taken goes to the remainder, so abc gives no field at all.
 */
#include "text/tokenize.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace varnel {
namespace {

struct Case {
  std::u16string text;
  std::u16string delimiter;
  std::size_t maxTokens;
  std::vector<std::u16string> fields;
  std::u16string remainder;
};

// An empty delimiter matches without consuming text, so ab with a maximum of 3 gives three empty
// fields and ab as remainder.
const Case kCases[] = {
    // Launch-style texts.
    {u"YES|SW_SHOWNA|app.exe||C:\\dir|-a x|y",
     u"|",
     5,
     {u"YES", u"SW_SHOWNA", u"app.exe", u"", u"C:\\dir"},
     u"-a x|y"},
    {u"YES|SW_SHOWNA|app.exe||C:\\dir|",
     u"|",
     5,
     {u"YES", u"SW_SHOWNA", u"app.exe", u"", u"C:\\dir"},
     u""},
    {u"YES|SW_SHOWNA|app.exe||C:\\dir",
     u"|",
     5,
     {u"YES", u"SW_SHOWNA", u"app.exe", u""},
     u"C:\\dir"},
    // Ping-style texts.
    {u"ICMP|1000|\\\\.\\pipe\\p|h1|h2|",
     u"|",
     260,
     {u"ICMP", u"1000", u"\\\\.\\pipe\\p", u"h1", u"h2"},
     u""},
    {u"ICMP|1000|\\\\.\\pipe\\p|h1|h2",
     u"|",
     260,
     {u"ICMP", u"1000", u"\\\\.\\pipe\\p", u"h1"},
     u"h2"},
    {u"ICMP|1000|\\\\.\\pipe\\p|", u"|", 260, {u"ICMP", u"1000", u"\\\\.\\pipe\\p"}, u""},
    {u"ICMP|", u"|", 260, {u"ICMP"}, u""},
    // General behaviour.
    {u"a||b|", u"|", 5, {u"a", u"", u"b"}, u""},
    {u"|a|b", u"|", 5, {u"", u"a"}, u"b"},
    {u"|||", u"|", 5, {u"", u"", u""}, u""},
    {u"abc", u"|", 5, {}, u"abc"},
    {u"", u"|", 5, {}, u""},
    {u"a|b|", u"|", 0, {}, u"a|b|"},
    {u"a|b|", u"|", 2, {u"a", u"b"}, u""},
    {u"a|b|c|d", u"|", 2, {u"a", u"b"}, u"c|d"},
    {u"a::b::c", u"::", 5, {u"a", u"b"}, u"c"},
    {u"a:::b", u"::", 5, {u"a"}, u":b"},
    {u"ab", u"", 3, {u"", u"", u""}, u"ab"},
    {u"\u00e9|\U0001F600|", u"|", 5, {u"\u00e9", u"\U0001F600"}, u""},
};

TEST(Tokenize, SplitsFieldsAndRemainder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " / max " + std::to_string(c.maxTokens));
    // Not empty at the start, so a call that appended to it or left it untouched would fail.
    std::u16string remainder = u"left over from an earlier call";
    EXPECT_EQ(Tokenize(c.text, c.delimiter, c.maxTokens, remainder), c.fields);
    EXPECT_EQ(remainder, c.remainder);
  }
}

TEST(Tokenize, FieldsAndRemainderJoinBackToTheText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string remainder;
    std::u16string joined;
    const auto fields = Tokenize(c.text, c.delimiter, c.maxTokens, remainder);
    for (const auto& field : fields) {
      joined += field + c.delimiter;
      // Searching for an empty string succeeds at 0, so the check would fail for it.
      if (!c.delimiter.empty()) {
        EXPECT_EQ(field.find(c.delimiter), std::u16string::npos);
      }
    }
    EXPECT_EQ(joined + remainder, c.text);
    // At the maximum, delimiters may stay behind: a|b|c|d with 2 leaves c|d.
    if (fields.size() < c.maxTokens && !c.delimiter.empty()) {
      EXPECT_EQ(remainder.find(c.delimiter), std::u16string::npos);
    }
  }
}

}  // namespace
}  // namespace varnel
