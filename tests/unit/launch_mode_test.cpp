/*
 * Runs launch mode on the fake platform and checks the three things it leaves behind: the question
 * asked, the shell request made and the status returned. The question comes first and can stop the
 * launch; after that the shell's answer decides the status. The fake is reset for each command
 * line, so its records start empty.
 */
#include "app/launch_mode.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

using platform::Answer;

TEST(RunLaunchMode, NeedsFiveFields) {
  // A field counts only when a | ends it. These texts hold four at most, so even the one with five
  // parts is refused before anything is asked.
  for (const std::u16string cmdLine :
       {u"", u"YES", u"YES|SW_SHOWNA|app.exe||dir", u"||||", u"YES|a|b|c|d"}) {
    auto& fake = fake::Reset();
    EXPECT_EQ(RunLaunchMode(cmdLine), -1);
    EXPECT_TRUE(fake.questions.empty());
    EXPECT_TRUE(fake.launches.empty());
  }
}

TEST(RunLaunchMode, AsksOnlyForExactlyYesAndStopsOnlyOnNo) {
  struct Case {
    std::u16string confirm;
    Answer answer;
    bool shellAccepts;
    bool asks;
    bool launches;
    int status;
  } const cases[] = {
      {u"YES", Answer::kYes, true, true, true, 0},  {u"YES", Answer::kYes, false, true, true, -1},
      {u"YES", Answer::kNo, true, true, false, -1}, {u"YES", Answer::kFailed, true, true, true, 0},
      {u"yes", Answer::kNo, true, false, true, 0},  {u"YES ", Answer::kNo, true, false, true, 0},
      {u"", Answer::kNo, true, false, true, 0},     {u"NO", Answer::kNo, false, false, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.confirm.begin(), c.confirm.end()));
    auto& fake = fake::Reset();
    fake.answer = c.answer;
    fake.shellAccepts = c.shellAccepts;
    // The fifth | ends the directory, and what follows goes to the program as it is, any later |
    // included.
    EXPECT_EQ(RunLaunchMode(c.confirm + u"|SW_SHOWNA|app.exe||C:\\w|-v |x|"), c.status);
    ASSERT_EQ(fake.questions.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(fake.questions[0].caption, u"Varnel Launch");
      EXPECT_EQ(fake.questions[0].text,
                u"Launching:\r\nBinary path: app.exe\r\nCommand-line: -v |x|\r\n"
                u"Working dir : C:\\w\r\n\r\nProceed?\r\n");
    }
    ASSERT_EQ(fake.launches.size(), c.launches ? 1u : 0u);
    if (c.launches) {
      const auto& launch = fake.launches[0];
      EXPECT_EQ(launch.verb, u"open");
      EXPECT_EQ(launch.file, u"app.exe");
      EXPECT_EQ(launch.parameters, u"-v |x|");
      EXPECT_EQ(launch.directory, u"C:\\w");
      EXPECT_EQ(launch.show, platform::ShowMode::kNoActivate);
    }
  }
}

TEST(RunLaunchMode, PassesEmptyTextsAsNull) {
  auto& fake = fake::Reset();
  // Five | end the fields, so the sixth is the whole parameter text. The empty show field gives
  // kNormal.
  EXPECT_EQ(RunLaunchMode(u"YES||||||"), 0);
  ASSERT_EQ(fake.launches.size(), 1u);
  EXPECT_EQ(fake.launches[0].file, std::nullopt);
  EXPECT_EQ(fake.launches[0].directory, std::nullopt);
  EXPECT_EQ(fake.launches[0].parameters, u"|");
  EXPECT_EQ(fake.launches[0].show, platform::ShowMode::kNormal);
  EXPECT_EQ(fake.questions[0].text,
            u"Launching:\r\nBinary path: (null)\r\nCommand-line: |\r\n"
            u"Working dir : (null)\r\n\r\nProceed?\r\n");
}

}  // namespace
}  // namespace varnel
