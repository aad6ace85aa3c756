#include "sweep_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace varnel::caller {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr std::size_t kBound = 64;

// When each host's request leaves, by the launchers' own pace.
std::vector<std::pair<microseconds, std::size_t>> Sends(const std::vector<Launch>& plan) {
  std::vector<std::pair<microseconds, std::size_t>> sends;
  for (const Launch& launch : plan) {
    for (std::size_t k = 0; k < launch.hosts.size(); ++k) {
      sends.emplace_back(launch.at + kLauncherPace * static_cast<long>(k), launch.hosts[k]);
    }
  }
  std::ranges::sort(sends);
  return sends;
}

std::size_t AllFit(std::span<const std::size_t> hosts) {
  return std::min<std::size_t>(hosts.size(), 256);
}

TEST(SweepSchedule, SpacingIsTheIntervalOrTheNextThatDividesThePace) {
  const std::pair<milliseconds, microseconds> cases[] = {
      {milliseconds(1), microseconds(1000)},   {milliseconds(2), microseconds(2000)},
      {milliseconds(3), microseconds(3333)},   {milliseconds(4), microseconds(5000)},
      {milliseconds(5), microseconds(5000)},   {milliseconds(6), microseconds(10000)},
      {milliseconds(9), microseconds(10000)},  {milliseconds(10), microseconds(10000)},
      {milliseconds(11), microseconds(11000)}, {milliseconds(250), microseconds(250000)},
  };
  for (const auto& [interval, spacing] : cases) {
    EXPECT_EQ(SendSpacing(interval), spacing) << interval.count() << " ms";
  }
}

struct PlanCase {
  int intervalMs;
  std::size_t hosts;
  std::size_t perLauncher;  // what one command line holds
  std::size_t mostSideBySide;
};

TEST(SweepSchedule, EveryHostIsSentOnceInOrderAndTheSendsAreEvenlySpaced) {
  const PlanCase cases[] = {
      {1, 4096, 256, 10}, {1, 3, 256, 3},  {2, 1000, 256, 5}, {2, 1000, 7, 5},
      {3, 100, 256, 3},   {4, 51, 256, 2}, {5, 7, 256, 2},    {10, 600, 256, 1},
      {10, 600, 13, 1},   {20, 5, 256, 5}, {1, 1, 256, 1},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intervalMs << " ms, " << c.hosts << " hosts, "
                                    << c.perLauncher << " per launcher");
    const milliseconds interval(c.intervalMs);
    const auto plan = PlanSweep(c.hosts, interval, [&](std::span<const std::size_t> hosts) {
      return std::min(hosts.size(), c.perLauncher);
    });
    const auto sends = Sends(plan);
    ASSERT_EQ(sends.size(), c.hosts);
    EXPECT_EQ(sends.front().first, microseconds(0));
    for (std::size_t k = 0; k < sends.size(); ++k) {
      EXPECT_EQ(sends[k].second, k) << "send " << k;
      if (k == 0) continue;
      // A spacing of a third of the pace rounds down in two gaps of three.
      const auto gap = sends[k].first - sends[k - 1].first;
      EXPECT_GE(gap, SendSpacing(interval)) << "send " << k;
      EXPECT_LE(gap, SendSpacing(interval) + microseconds(1)) << "send " << k;
    }
    EXPECT_TRUE(std::ranges::is_sorted(plan, {}, &Launch::at));
    for (const Launch& launch : plan) EXPECT_LE(launch.hosts.size(), c.perLauncher);
    // Side by side: the launchers whose sends overlap in time.
    std::size_t most = 0;
    for (const Launch& launch : plan) {
      const auto sending = std::ranges::count_if(plan, [&](const Launch& other) {
        return other.at <= launch.at &&
               launch.at < other.at + kLauncherPace * static_cast<long>(other.hosts.size());
      });
      most = std::max(most, static_cast<std::size_t>(sending));
    }
    EXPECT_EQ(most, interval > kLauncherPace ? 1 : c.mostSideBySide);
  }
}

// A clock that jumps to what is waited for, and launchers that take a
// while to start (1 ms unless told) and then run for their sends and a
// time-out.
class FakeWorld final : public SweepWorld {
 public:
  FakeWorld(const std::vector<Launch>& plan, milliseconds timeout)
      : plan_(plan), timeout_(timeout) {}

  Time Now() override { return now_; }
  bool SleepUntil(Time until) override {
    now_ = std::max(now_, until);
    return !stopAt_ || now_ < *stopAt_;
  }
  std::optional<Time> Start(std::uint64_t round, std::size_t index) override {
    asked.push_back(now_ - Time());
    if (index == failAt) return std::nullopt;
    const auto slow = slowStarts.find(index + round * plan_.size());
    now_ += slow == slowStarts.end() ? milliseconds(1) : slow->second;
    began.push_back(now_ - Time());
    const Time running = RunningSince(round, index, now_);
    for (std::size_t k = 0; k < plan_[index].hosts.size(); ++k) {
      sends.push_back(running - Time() + kLauncherPace * static_cast<long>(k));
    }
    ends_.insert(now_ + kLauncherPace * static_cast<long>(plan_[index].hosts.size()) + timeout_);
    mostRunning = std::max(mostRunning, Running());
    return now_;
  }
  Time RunningSince(std::uint64_t round, std::size_t index, Time began) override {
    const auto late = runsLate.find(index + round * plan_.size());
    return late == runsLate.end() ? began : began + late->second;
  }
  Time LastSendAt(std::uint64_t, std::size_t, Time planned) override { return planned; }
  std::size_t Running() override {
    ends_.erase(ends_.begin(), ends_.upper_bound(now_));
    return ends_.size();
  }
  bool WaitForAnEnd() override {
    now_ = std::max(now_, *ends_.begin());
    return !stopAt_ || now_ < *stopAt_;
  }

  void StopAt(milliseconds at) { stopAt_ = Time() + at; }
  // The most sends in any window of `width`.
  std::size_t MostSendsIn(Time::duration width) {
    std::ranges::sort(sends);
    std::size_t most = 0;
    for (auto from = sends.begin(); from != sends.end(); ++from) {
      const auto to = std::lower_bound(from, sends.end(), *from + width);
      most = std::max(most, static_cast<std::size_t>(to - from));
    }
    return most;
  }

  std::vector<Time::duration> asked, began, sends;
  std::map<std::size_t, milliseconds> slowStarts;
  // Launches whose program runs that late after it began.
  std::map<std::size_t, milliseconds> runsLate;
  std::size_t mostRunning = 0;
  std::size_t failAt = SIZE_MAX;

 private:
  const std::vector<Launch>& plan_;
  milliseconds timeout_;
  Time now_{};
  std::multiset<Time> ends_;
  std::optional<Time> stopAt_;
};

std::vector<SweepWorld::Time::duration> Durations(std::initializer_list<int> ms) {
  std::vector<SweepWorld::Time::duration> durations;
  for (int m : ms) durations.push_back(milliseconds(m));
  return durations;
}

TEST(SweepSchedule, LaunchersBeginWhenPlannedWhenEachStartTakesAsLong) {
  const auto plan = PlanSweep(5120, milliseconds(1), AllFit);
  FakeWorld world(plan, milliseconds(1000));
  EXPECT_EQ(RunSweep(plan, kBound, world), plan.size());
  ASSERT_EQ(world.began.size(), plan.size());
  for (std::size_t k = 0; k < plan.size(); ++k) {
    EXPECT_EQ(world.began[k], plan[k].at + milliseconds(1)) << k;
  }
  // Ten lanes, each a launcher sending beside one waiting out its time-out.
  EXPECT_EQ(world.mostRunning, 20u);
}

// A launcher that began late delays the one that takes over its sends, so
// that the two never send closer than the pace; a lane begun later is late
// only by the time the slow start held the sweep up, and no lane takes on
// another's delay at its hand-over.
TEST(SweepSchedule, ALateStartMovesOnlyWhatIsTimedFromIt) {
  // Five lanes of two launchers each: 50 hosts, then 10.
  const auto plan = PlanSweep(300, milliseconds(2), [](std::span<const std::size_t> hosts) {
    return std::min<std::size_t>(hosts.size(), 50);
  });
  ASSERT_EQ(plan.size(), 10u);
  FakeWorld world(plan, milliseconds(100));
  world.slowStarts[2] = milliseconds(4);  // the third lane's first: 3 ms late
  EXPECT_EQ(RunSweep(plan, kBound, world), plan.size());
  EXPECT_EQ(world.began, Durations({1, 3, 8, 9, 10, 501, 503, 508, 509, 510}));
  for (std::size_t k = 5; k < plan.size(); ++k) {
    const std::size_t before = plan[k].after;
    EXPECT_GE(world.began[k] - world.began[before], kLauncherPace * 50) << k;
  }
}

TEST(SweepSchedule, AtTheBoundTheRestMoveLaterTogether) {
  // One host each, 20 ms apart, each launcher running 110 ms: six would run
  // at once, two may.
  const auto plan = PlanSweep(8, milliseconds(20), AllFit);
  FakeWorld world(plan, milliseconds(100));
  EXPECT_EQ(RunSweep(plan, 2, world), plan.size());
  EXPECT_LE(world.mostRunning, 2u);
  EXPECT_EQ(world.began, Durations({1, 21, 112, 132, 223, 243, 334, 354}));
}

struct RoundsCase {
  int intervalMs;
  std::size_t hosts;
  int periodMs;
  milliseconds gap;  // from one round's first send to the next's
};

// Rounds follow at the period, or as soon as the round before has sent
// where its sends take longer; a launcher that begins late, in any round,
// moves what is timed from it, so no window ever holds more sends than the
// interval allows, across rounds and lanes alike.
TEST(SweepSchedule, RoundsKeepOnePaceForTheWholeRun) {
  const RoundsCase cases[] = {
      {10, 5, 1000, milliseconds(1000)},
      {11, 80, 100, milliseconds(880)},
      {1, 300, 100, milliseconds(300)},
      {2, 30, 100, milliseconds(100)},
  };
  for (const RoundsCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.intervalMs << " ms, " << c.hosts << " hosts, -p " << c.periodMs);
    const milliseconds interval(c.intervalMs);
    const auto plan = PlanSweep(c.hosts, interval, AllFit);
    EXPECT_EQ(RoundGap(plan, interval, milliseconds(c.periodMs)), c.gap);
    for (const bool late : {false, true}) {
      FakeWorld world(plan, milliseconds(3000));
      if (late) {
        // The last launch of the first round and one in the middle of the
        // second begin 300 ms late; in the third, one runs 300 ms after it
        // began, and another 40 ms, as a loaded system runs a program.
        world.slowStarts[plan.size() - 1] = milliseconds(300);
        world.slowStarts[plan.size() + plan.size() / 2] = milliseconds(300);
        world.runsLate[2 * plan.size()] = milliseconds(300);
        world.runsLate[2 * plan.size() + plan.size() / 3] = milliseconds(40);
      }
      EXPECT_EQ(RunSweep(plan, 1000, world, {6, c.gap}), 6 * plan.size());
      EXPECT_EQ(world.sends.size(), 6 * c.hosts);
      const auto window = milliseconds(100);
      const auto spacing = SendSpacing(interval);
      EXPECT_LE(world.MostSendsIn(window),
                static_cast<std::size_t>((window + spacing - 1us) / spacing))
          << (late ? "with late starts" : "on time");
      if (!late) {
        // On time, round r's first send is r gaps after the first round's.
        for (std::size_t round = 0; round < 6; ++round) {
          EXPECT_EQ(world.began[round * plan.size()],
                    c.gap * static_cast<long>(round) + milliseconds(1));
        }
      }
    }
  }
}

TEST(SweepSchedule, NothingStartsAfterAStopOrAFailure) {
  const auto plan = PlanSweep(10, milliseconds(20), AllFit);
  {
    FakeWorld world(plan, milliseconds(100));
    world.StopAt(milliseconds(50));
    EXPECT_EQ(RunSweep(plan, kBound, world), 3u);  // at 0, 20 and 40 ms
  }
  {
    FakeWorld world(plan, milliseconds(100));
    world.failAt = 4;
    EXPECT_EQ(RunSweep(plan, kBound, world), 4u);
    EXPECT_EQ(world.asked.size(), 5u);
  }
  {
    // Stopped while waiting at the bound.
    FakeWorld world(plan, milliseconds(100));
    world.StopAt(milliseconds(60));
    EXPECT_EQ(RunSweep(plan, 2, world), 2u);
  }
}

}  // namespace
}  // namespace varnel::caller
