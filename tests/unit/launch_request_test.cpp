#include "app/launch_request.h"

#include <gtest/gtest.h>

#include <optional>

#include "text/tokenize.h"
#include "text/utf.h"

namespace varnel {
namespace {

using Text = std::optional<std::u16string>;
using enum platform::ShowMode;

Text Read(const char16_t* member) { return member ? Text(member) : std::nullopt; }

TEST(BuildExecInfo, MapsFieldsOntoTheRequest) {
  struct Case {
    std::u16string cmdLine;
    Text file, parameters, directory;
    platform::ShowMode show;
  } const cases[] = {
      {u"YES|SW_SHOWNA|app.exe|ignored|C:\\w|-x a|b", u"app.exe", u"-x a|b", u"C:\\w", kNoActivate},
      {u"NO|SW_SHOWNORMAL|app.exe||C:\\w|", u"app.exe", std::nullopt, u"C:\\w", kNormal},
      {u"|||||", std::nullopt, std::nullopt, std::nullopt, kNormal},
      {u"|sw_showna|a||d|p", u"a", u"p", u"d", kNormal},
      {u"| SW_SHOWNA|a||d|p", u"a", u"p", u"d", kNormal},
      {u"|SW_SHOWNA |a||d|p", u"a", u"p", u"d", kNormal},
      {u"|SW_HIDE|a||d|p", u"a", u"p", u"d", kNormal},
      {u"|SW_SHOWNA|a|||p", u"a", u"p", std::nullopt, kNoActivate},
      {u"|SW_SHOWNA||x||p", std::nullopt, u"p", std::nullopt, kNoActivate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.cmdLine));
    std::u16string parameter;
    const auto tokenList = Tokenize(c.cmdLine, u"|", 5, parameter);
    const auto execInfo = BuildExecInfo(tokenList, parameter);
    EXPECT_EQ(Read(execInfo.verb), Text(u"open"));
    EXPECT_EQ(Read(execInfo.file), c.file);
    EXPECT_EQ(Read(execInfo.parameters), c.parameters);
    EXPECT_EQ(Read(execInfo.directory), c.directory);
    EXPECT_EQ(execInfo.show, c.show);
  }
}

TEST(BuildExecInfo, IgnoresFieldThree) {
  std::u16string parameter;
  const auto a = Tokenize(u"YES|x|f|anything at all|d|p", u"|", 5, parameter);
  const auto b = Tokenize(u"YES|x|f||d|p", u"|", 5, parameter);
  const auto ra = BuildExecInfo(a, parameter);
  const auto rb = BuildExecInfo(b, parameter);
  EXPECT_EQ(FormatPrompt(ra), FormatPrompt(rb));
  EXPECT_EQ(Read(ra.file), Read(rb.file));
  EXPECT_EQ(Read(ra.directory), Read(rb.directory));
}

platform::ShellRequest Request(const char16_t* file, const char16_t* parameters,
                               const char16_t* directory) {
  platform::ShellRequest execInfo;
  execInfo.file = file;
  execInfo.parameters = parameters;
  execInfo.directory = directory;
  return execInfo;
}

TEST(FormatPrompt, ShowsTheRequestInSixLines) {
  EXPECT_EQ(FormatPrompt(Request(u"C:\\app.exe", u"-a |b", u"C:\\w")),
            u"Launching:\r\nBinary path: C:\\app.exe\r\nCommand-line: -a |b\r\n"
            u"Working dir : C:\\w\r\n\r\nProceed?\r\n");
  EXPECT_EQ(FormatPrompt(Request(nullptr, nullptr, nullptr)),
            u"Launching:\r\nBinary path: (null)\r\nCommand-line: (null)\r\n"
            u"Working dir : (null)\r\n\r\nProceed?\r\n");
  // Format directives in a value are text, never formatting.
  EXPECT_EQ(FormatPrompt(Request(u"%s%n", nullptr, u"%d")),
            u"Launching:\r\nBinary path: %s%n\r\nCommand-line: (null)\r\n"
            u"Working dir : %d\r\n\r\nProceed?\r\n");
}

// The user decides on what the question shows, so no value may show
// something else: no line of its own, no text reordered or hidden. The
// request keeps the values as they were given.
TEST(FormatPrompt, ShowsValuesThatCouldMisleadEscaped) {
  const std::vector<std::u16string> tokenList = {u"YES", u"", u"C:\\x\u202efdp.exe", u"",
                                                 u"C:\\w\u2028Proceed?"};
  const std::u16string parameter = u"a\r\nWorking dir : C:\\ \u200b";
  const auto execInfo = BuildExecInfo(tokenList, parameter);
  EXPECT_EQ(FormatPrompt(execInfo),
            u"Launching:\r\nBinary path: C:\\x\\u202efdp.exe\r\n"
            u"Command-line: a\\x0d\\x0aWorking dir : C:\\ \\u200b\r\n"
            u"Working dir : C:\\w\\u2028Proceed?\r\n\r\nProceed?\r\n");
  EXPECT_EQ(std::u16string(execInfo.file), tokenList[2]);
  EXPECT_EQ(std::u16string(execInfo.parameters), parameter);
  EXPECT_EQ(std::u16string(execInfo.directory), tokenList[4]);
}

TEST(FormatPrompt, CutsToTheFirst4095CodeUnits) {
  // 71 characters of format, 6 of "(null)" for the directory: the file takes
  // the rest of 4095 for a whole prompt.
  const std::size_t fitting = 4095 - 71 - 6 - 6;
  struct Case {
    std::size_t fileLength;
    std::size_t promptLength;
    bool whole;
  } const cases[] = {
      {fitting, 4095, true},
      {fitting + 1, 4095, false},
      {fitting + 10, 4095, false},
      {10000, 4095, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileLength);
    const std::u16string file(c.fileLength, u'f');
    const auto execInfo = Request(file.c_str(), u"params", nullptr);
    const std::u16string prompt = FormatPrompt(execInfo);
    EXPECT_EQ(prompt.size(), c.promptLength);
    EXPECT_EQ(prompt.ends_with(u"\r\n\r\nProceed?\r\n"), c.whole);
    EXPECT_TRUE(prompt.starts_with(u"Launching:\r\nBinary path: fff"));
  }
}

TEST(FormatPrompt, CountsUtf16CodeUnitsNotCharacters) {
  // "Launching:\r\nBinary path: x" is 26 units, and each U+1F600 is two: the
  // 4095th unit is the high half of a pair, kept as a 4096-unit buffer keeps
  // it. A cut that counted characters would keep far more.
  std::u16string file = u"x";
  for (int i = 0; i < 3000; ++i) file += u"\U0001F600";
  const std::u16string prompt = FormatPrompt(Request(file.c_str(), nullptr, nullptr));
  ASSERT_EQ(prompt.size(), 4095u);
  EXPECT_EQ(prompt[4093], u'\xDE00');
  EXPECT_EQ(prompt[4094], u'\xD83D');
}

}  // namespace
}  // namespace varnel
