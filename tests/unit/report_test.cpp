#include "ping/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

TEST(BuildReport, LittleEndianSlotsAndNoReplyBeyondTheTargets) {
  fake::Reset();
  std::vector<std::unique_ptr<PingInfo>> targets;
  std::vector<PingInfo*> pingList;
  for (std::uint32_t rtt : {0x01020304u, 0u, kNoReply}) {
    targets.push_back(std::make_unique<PingInfo>(u""));
    targets.back()->roundTripTime = rtt;
    pingList.push_back(targets.back().get());
  }
  const auto message = BuildReport(pingList);
  const std::uint8_t head[] = {4, 3, 2, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), message.begin()));
  EXPECT_TRUE(std::all_of(message.begin() + 12, message.end(), [](auto b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace varnel
