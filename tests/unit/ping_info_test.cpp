/*
 * Checks that constructing a PingInfo resolves its host through the platform, keeps the name as
 * given and creates an event.
 */
#include "ping/ping_info.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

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
    // The literal is split because c is a hex digit: joined, the compiler would read \xBCc as one
    // escape.
    fake.hosts = {{"192.0.2.7", {192, 0, 2, 7}},
                  {"b\xC3\xBC"
                   "cher.example",
                   {198, 51, 100, 1}},
                  {"", {127, 0, 0, 1}}};
    const PingInfo target(c.host);
    EXPECT_EQ(target.address, c.address);
    EXPECT_EQ(target.hostName, c.host);
    EXPECT_NE(target.hEvent, nullptr);
  }
}

}  // namespace
}  // namespace varnel
