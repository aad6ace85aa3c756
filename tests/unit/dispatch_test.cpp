#include "app/dispatch.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "text/utf.h"

namespace varnel {
namespace {

// Every text here has the five fields launch mode needs, so a shell request
// shows that launch mode ran; ping mode never touches the shell.
TEST(DispatchMode, PicksPingModeOnlyForTheExactPrefix) {
  struct Case {
    std::u16string cmdLine;
    bool launches;
  } const cases[] = {
      {u"ICMP|500|p|h|x|", false}, {u"ICMP|", false},           {u"icmp|500|p|h|x|", true},
      {u"ICMP |500|p|h|x|", true}, {u" ICMP|500|p|h|x|", true}, {u"\"ICMP|500|p|h|x|\"", true},
      {u"ICM|P|p|h|x|", true},     {u"ICMPx|500|p|h|x|", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.cmdLine));
    fake::Reset();
    DispatchMode(c.cmdLine);
    EXPECT_EQ(fake::Get().launches.size(), c.launches ? 1u : 0u);
  }
}

TEST(DispatchMode, ReturnsTheModeStatusUnchanged) {
  fake::Reset().shellAccepts = true;
  EXPECT_EQ(DispatchMode(u"|||||"), 0);
  fake::Reset().shellAccepts = false;
  EXPECT_EQ(DispatchMode(u"|||||"), -1);
  fake::Reset();
  EXPECT_EQ(DispatchMode(u""), -1);
  EXPECT_EQ(DispatchMode(u"ICMP"), -1);
  EXPECT_TRUE(fake::Get().launches.empty());
}

}  // namespace
}  // namespace varnel
