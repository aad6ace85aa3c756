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

// The question holds at most 4095 code units, yet the person deciding sees
// every line and the question itself, each value whole or with a note of how
// much of it is not shown; a long run of blanks is shown by its count, so
// that it cannot push what follows it out of sight.
TEST(FormatPrompt, KeepsEveryLineAndSaysWhatIsNotShown) {
  const std::size_t fitting = 4095 - 71 - 6 - 4;  // the file's room beside "(null)" and "C:\\w"
  const std::u16string hidden =
      u"/c echo visible" + std::u16string(4000, u' ') + u"& echo hidden > C:\\hidden.txt";
  struct Case {
    const char* name;
    std::u16string file, parameters;
    std::u16string fileLine, parametersLine;  // what each line starts with
    std::size_t fileNotShown, parametersNotShown;
  } const cases[] = {
      {"a file that just fits", std::u16string(fitting, u'f'), u"", u"ff", u"(null)", 0, 0},
      {"one character more", std::u16string(fitting + 1, u'f'), u"", u"ff", u"(null)", 38, 0},
      {"blanks that would push the rest out", u"cmd.exe", hidden, u"cmd.exe",
       u"/c echo visible[4000 blanks]& echo hidden > C:\\hidden.txt", 0, 0},
      {"two long values share the room", std::u16string(10000, u'f'), std::u16string(10000, u'p'),
       u"ff", u"pp", 8028, 8028},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string prompt = FormatPrompt(
        Request(c.file.c_str(), c.parameters.empty() ? nullptr : c.parameters.c_str(), u"C:\\w"));
    EXPECT_LE(prompt.size(), 4095u);
    EXPECT_TRUE(prompt.starts_with(u"Launching:\r\nBinary path: " + c.fileLine));
    EXPECT_NE(prompt.find(u"\r\nCommand-line: " + c.parametersLine), std::u16string::npos);
    EXPECT_TRUE(prompt.ends_with(u"\r\nWorking dir : C:\\w\r\n\r\nProceed?\r\n"));
    for (const std::size_t notShown : {c.fileNotShown, c.parametersNotShown}) {
      const std::string note = " [... " + std::to_string(notShown) + " more characters not shown]";
      EXPECT_EQ(Utf16ToUtf8(prompt).find(note) != std::string::npos, notShown > 0) << note;
    }
  }
}

// A cut falls where the shown form of a character ends: never inside an
// escape, never between the halves of a surrogate pair.
TEST(FormatPrompt, CutsBetweenCharacters) {
  struct Case {
    const char* name;
    std::u16string unit;  // one character
    std::u16string shown;
  } const cases[] = {
      {"pairs", u"\U0001F600", u"\U0001F600"},
      {"escapes", u"\x1b", u"\\x1b"},
      {"long escapes", u"\U000E0041", u"\\U000e0041"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string file = u"x";
    for (int i = 0; i < 3000; ++i) file += c.unit;
    const std::u16string prompt = FormatPrompt(Request(file.c_str(), nullptr, nullptr));
    const std::size_t begin = prompt.find(u"x") + 1;
    const std::size_t end = prompt.find(u" [... ");
    ASSERT_NE(end, std::u16string::npos);
    const std::size_t kept = (end - begin) / c.shown.size();
    EXPECT_EQ(prompt.substr(begin, end - begin), [&] {
      std::u16string whole;
      for (std::size_t i = 0; i < kept; ++i) whole += c.shown;
      return whole;
    }());
    EXPECT_NE(prompt.find(u" [... " + Utf8ToUtf16(std::to_string(3000 - kept)) +
                          u" more characters not shown]\r\n"),
              std::u16string::npos);
  }
}

}  // namespace
}  // namespace varnel
