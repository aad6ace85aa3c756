#include "lane_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnel::caller {
namespace {

using std::chrono::microseconds;

const LaneRoom kAllFit = [](std::span<const std::size_t> hosts) { return hosts.size() <= 256; };

// Every host in exactly one lane, each lane's hosts `lanes` apart from its
// place in its wave.
void ExpectEveryHostOnce(const std::vector<LanePlan>& plan, std::size_t count) {
  std::vector<int> seen(count);
  for (const LanePlan& lane : plan) {
    ASSERT_FALSE(lane.hosts.empty());
    ASSERT_LE(lane.hosts.size(), 256u);
    for (std::size_t k = 1; k < lane.hosts.size(); ++k) {
      EXPECT_EQ(lane.hosts[k] - lane.hosts[k - 1], lane.lanes);
    }
    for (std::size_t host : lane.hosts) ++seen.at(host);
  }
  EXPECT_EQ(std::ranges::count(seen, 1), static_cast<std::ptrdiff_t>(count));
}

TEST(LanePlan, DealsTheHostsOutToAsFewLanesAsHoldThem) {
  struct Case {
    std::string name;
    std::size_t count;
    std::uint64_t rounds;
    std::size_t mostAtOnce;
    std::vector<std::size_t> lanesPerWave;
  };
  const std::vector<Case> cases = {
      {"one launcher", 256, 1, 192, {1}},
      {"lanes side by side", 1500, 1, 192, {6}},
      {"more than the process runs at once: waves of half as many", 65'536, 1, 192, {96, 96, 64}},
      {"rounds keep every lane in each", 65'536, 3, 192, {256}},
      {"Windows' bound", 20'000, 1, 64, {32, 32, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = PlanLanes(c.count, c.rounds, microseconds(1000), c.mostAtOnce, kAllFit);
    ExpectEveryHostOnce(plan, c.count);
    std::vector<std::size_t> waves;
    for (const LanePlan& lane : plan) {
      if (lane.place == 0) waves.push_back(lane.lanes);
    }
    EXPECT_EQ(waves, c.lanesPerWave);
  }
}

// Each lane's first send is its first host's slot of one grid, so that the
// lanes of a wave, and the waves after each other, keep the interval.
TEST(LanePlan, EachLaneSendsFirstInItsOwnSlot) {
  const auto plan = PlanLanes(65'536, 1, microseconds(2000), 192, kAllFit);
  for (const LanePlan& lane : plan) {
    EXPECT_EQ(lane.first, microseconds(2000) * static_cast<std::int64_t>(lane.hosts.front()));
    EXPECT_TRUE(lane.shared);
  }
  const auto alone = PlanLanes(10, 1, microseconds(2000), 192, kAllFit);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].shared) << "one launcher sends at once";
}

// Hosts whose names a command line cannot hold 256 of take more lanes.
TEST(LanePlan, AShortCommandLineTakesMoreLanes) {
  const LaneRoom hundred = [](std::span<const std::size_t> hosts) { return hosts.size() <= 100; };
  const auto plan = PlanLanes(1000, 1, microseconds(1000), 192, hundred);
  ExpectEveryHostOnce(plan, 1000);
  EXPECT_EQ(plan.size(), 10u);
}

}  // namespace
}  // namespace varnel::caller
