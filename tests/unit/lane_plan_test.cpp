#include "lane_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace varnel::caller {
namespace {

using std::chrono::microseconds;

LaneRoom Holding(std::size_t most) {
  return [most](std::span<const std::size_t> hosts) { return std::min(hosts.size(), most); };
}

TEST(LanePlan, TakesTheHostsInARowToAsFewLanesAsHoldThem) {
  struct Case {
    std::string name;
    std::size_t count;
    std::size_t commandLineHolds;
    std::vector<std::size_t> hostsPerLane;
  };
  const std::vector<Case> cases = {
      {"one launcher", 256, 256, {256}},
      {"lanes one after another", 1500, 256, {256, 256, 256, 256, 256, 220}},
      {"a short command line takes more lanes", 250, 100, {100, 100, 50}},
      {"a command line that holds none still takes one", 3, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = PlanLanes(c.count, microseconds(2000), Holding(c.commandLineHolds));
    std::vector<std::size_t> sizes, sent;
    for (const LanePlan& lane : plan) {
      sizes.push_back(lane.hosts.size());
      sent.insert(sent.end(), lane.hosts.begin(), lane.hosts.end());
      // Each lane's first send is its first host's slot of the one grid.
      EXPECT_EQ(lane.first, microseconds(2000) * static_cast<std::int64_t>(lane.hosts.front()));
      EXPECT_EQ(lane.shared, plan.size() > 1);
    }
    EXPECT_EQ(sizes, c.hostsPerLane);
    std::vector<std::size_t> inOrder(c.count);
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    EXPECT_EQ(sent, inOrder) << "every host once, in the order given";
  }
}

}  // namespace
}  // namespace varnel::caller
