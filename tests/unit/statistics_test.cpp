#include "varnel/statistics.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace varnel::caller {
namespace {

using std::chrono::microseconds;

struct Case {
  const char* what;
  std::vector<std::optional<long>> probesUs;
  std::uint32_t lossPercent;
  std::optional<long> minUs, maxUs;
  std::optional<double> averageUs, jitterUs;
};

TEST(Statistics, SumsUpProbesAsTheyCome) {
  const Case cases[] = {
      {"none sent", {}, 0, {}, {}, {}, {}},
      {"all lost", {std::nullopt, std::nullopt}, 100, {}, {}, {}, {}},
      {"one reply has no jitter", {std::nullopt, 500}, 50, 500, 500, 500.0, {}},
      // fping cuts the percent down: 1 of 3 lost is 33%, 2 of 3 66%.
      {"loss cut down", {100, std::nullopt, 300}, 33, 100, 300, 200.0, 200.0},
      {"two of three lost", {std::nullopt, 700, std::nullopt}, 66, 700, 700, 700.0, {}},
      // Jitter is over consecutive replies, the lost probe between skipped.
      {"jitter", {1000, 1400, std::nullopt, 1100, 1100}, 20, 1000, 1400, 1150.0, 700.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Statistics stats;
    for (const auto& probe : c.probesUs) {
      stats.Add(probe ? std::optional(microseconds(*probe)) : std::nullopt);
    }
    EXPECT_EQ(stats.sent(), c.probesUs.size());
    EXPECT_EQ(stats.lossPercent(), c.lossPercent);
    EXPECT_EQ(stats.isAlive(), c.minUs.has_value());
    EXPECT_EQ(stats.min(), c.minUs ? std::optional(microseconds(*c.minUs)) : std::nullopt);
    EXPECT_EQ(stats.max(), c.maxUs ? std::optional(microseconds(*c.maxUs)) : std::nullopt);
    ASSERT_EQ(stats.average().has_value(), c.averageUs.has_value());
    if (c.averageUs) {
      EXPECT_DOUBLE_EQ(stats.average()->count(), *c.averageUs);
    }
    ASSERT_EQ(stats.jitter().has_value(), c.jitterUs.has_value());
    if (c.jitterUs) {
      EXPECT_DOUBLE_EQ(stats.jitter()->count(), *c.jitterUs);
    }
    const double sent = static_cast<double>(stats.sent());
    EXPECT_DOUBLE_EQ(stats.loss(), sent ? (sent - stats.received()) / sent : 0.0);
  }
}

}  // namespace
}  // namespace varnel::caller
