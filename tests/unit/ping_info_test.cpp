#include "ping/ping_info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

TEST(WideToUtf8, ConvertsUpToTheFirstNul) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } const cases[] = {
      {u"", ""},
      {u"localhost", "localhost"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string utf8 = "former content";
    WideToUtf8(c.wide, utf8);
    EXPECT_EQ(utf8, c.utf8);
  }
}

TEST(PingInfo, ResolvesItsHostOnConstruction) {
  struct Case {
    std::u16string host;
    platform::Ipv4Address address;
  } const cases[] = {
      {u"192.0.2.7", {192, 0, 2, 7}},
      {u"b\u00fccher.example", {198, 51, 100, 1}},
      {u"no such host", {0, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto& fake = fake::Reset();
    fake.hosts = {{"192.0.2.7", {192, 0, 2, 7}},
                  {"b\xC3\xBC"
                   "cher.example",
                   {198, 51, 100, 1}},
                  {"", {127, 0, 0, 1}}};
    const PingInfo target(c.host);
    EXPECT_EQ(target.address, c.address);
    EXPECT_EQ(target.hostName, c.host);
    EXPECT_EQ(target.roundTripTime, kNoReply);
    EXPECT_NE(target.hEvent, nullptr);
    EXPECT_TRUE(std::ranges::all_of(target.replyBuffer, [](auto b) { return b == 0; }));
    EXPECT_TRUE(fake.standardError.empty());
  }
}

}  // namespace
}  // namespace varnel
