/*
 * Plans a sweep as timed launches, then runs the plan against a SweepWorld. PlanSweep spreads the
 * hosts over lanes and gives each launch an ideal offset. RunSweep uses just the differences
 * between those offsets, added to when earlier launches really began or sent, so a delay carries
 * forward. RoundGap reads the same plan, in start order, for a gap that keeps rounds apart.
 */
#include "sweep_schedule.h"

#include <algorithm>

namespace varnel::caller {
namespace {

// How many launchers run side by side at `interval`.
microseconds::rep Lanes(microseconds interval) {
  // The interval must be above zero. Division rounds down, so sends are never closer than asked:
  // with a 10 ms pace, 3 ms gives 3 lanes and 6 ms gives 1.
  return interval < kLauncherPace ? kLauncherPace / interval : 1;
}

// One launcher per host, each started `interval` after the one before.
std::vector<Launch> OneHostEach(std::size_t count, microseconds interval) {
  std::vector<Launch> plan(count);
  for (std::size_t k = 0; k < count; ++k) {
    plan[k] = {{k}, interval * static_cast<microseconds::rep>(k), k > 0 ? k - 1 : 0, 0};
  }
  return plan;
}

}  // namespace

microseconds SendSpacing(microseconds interval) {
  return interval > kLauncherPace ? interval : kLauncherPace / Lanes(interval);
}

std::vector<Launch> PlanSweep(std::size_t count, microseconds interval, const LauncherRoom& room) {
  if (interval > kLauncherPace) return OneHostEach(count, interval);
  const std::size_t lanes = std::min(static_cast<std::size_t>(Lanes(interval)), count);
  std::vector<std::pair<Launch, std::size_t>> laned;  // each launch, and its lane
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    std::vector<std::size_t> hosts;
    for (std::size_t host = lane; host < count; host += lanes) hosts.push_back(host);
    auto at = SendSpacing(interval) * static_cast<microseconds::rep>(lane);
    for (std::size_t first = 0; first < hosts.size();) {
      // At least one host is taken even if `room` answers 0, or the loop would not advance.
      const std::size_t taken = std::max<std::size_t>(1, room(std::span(hosts).subspan(first)));
      const auto batch = std::span(hosts).subspan(first, std::min(taken, hosts.size() - first));
      laned.push_back({{{batch.begin(), batch.end()}, at, 0, lane}, lane});
      // With a 10 ms pace, 7 hosts at 5 ms and room for 2, lane 0 gets {0, 2} at 0 and {4, 6} at
      // 20 ms, lane 1 {1, 3} at 5 and {5} at 25 ms.
      at += kLauncherPace * static_cast<microseconds::rep>(batch.size());
      first += batch.size();
    }
  }
  std::ranges::stable_sort(laned, {}, [](const auto& launch) { return launch.first.at; });
  std::vector<Launch> plan;
  std::vector<std::optional<std::size_t>> lastOfLane(lanes);
  for (auto& [launch, lane] : laned) {
    // These indexes are into the sorted plan, so they are set after the sort; a lane's first
    // launch falls back to launch 0.
    launch.after = lastOfLane[lane].value_or(0);
    lastOfLane[lane] = plan.size();
    plan.push_back(std::move(launch));
  }
  return plan;
}

microseconds RoundGap(std::span<const Launch> plan, microseconds interval, microseconds period) {
  // Each lane sends from its first launch's start to its last one's end.
  std::vector<std::pair<microseconds, microseconds>> lanes;
  std::size_t hosts = 0;
  for (const Launch& launch : plan) {
    hosts += launch.hosts.size();
    if (lanes.size() <= launch.lane) lanes.resize(launch.lane + 1, {launch.at, launch.at});
    const auto end =
        launch.at + kLauncherPace * static_cast<microseconds::rep>(launch.hosts.size());
    lanes[launch.lane].second = std::max(lanes[launch.lane].second, end);
  }
  // Uneven lanes can outlast this product: 7 hosts at 5 ms make 35 ms, but the 4 hosts of lane 0
  // take 40 ms.
  microseconds sending = SendSpacing(interval) * static_cast<microseconds::rep>(hosts);
  for (const auto& [first, end] : lanes) sending = std::max(sending, end - first);
  return std::max(period, sending);
}

std::size_t RunSweep(std::span<const Launch> plan, std::size_t mostAtOnce, SweepWorld& world,
                     RoundsShape rounds) {
  using Time = SweepWorld::Time;
  std::size_t lanes = 0;
  for (const Launch& launch : plan) lanes = std::max(lanes, launch.lane + 1);
  std::vector<std::size_t> firstOfLane(lanes, plan.size()), lastOfLane(lanes, 0);
  for (std::size_t k = plan.size(); k-- > 0;) firstOfLane[plan[k].lane] = k;
  for (std::size_t k = 0; k < plan.size(); ++k) lastOfLane[plan[k].lane] = k;
  // When each launch of the round before and of this one began.
  std::vector<Time> before(plan.size()), began(plan.size());
  // The very first launch has no due time, so this holds a measured value before it is subtracted.
  auto quickest = Time::duration::max();
  std::size_t started = 0;
  for (std::uint64_t round = 0; rounds.count == 0 || round < rounds.count; ++round) {
    for (std::size_t k = 0; k < plan.size(); ++k) {
      const Launch& launch = plan[k];
      std::optional<Time> due;
      const auto timedFrom = [&](Time from, microseconds offset) {
        due = std::max(due.value_or(Time::min()), from + offset);
      };
      // A launch of another lane is timed from when it began; one of its own
      // lane, whose sends it takes over, from when it sent its last.
      const auto sentLast = [&](std::uint64_t of, std::size_t index, const std::vector<Time>& at) {
        if (plan[index].lane != launch.lane) return at[index];
        const auto sending = kLauncherPace * static_cast<long>(plan[index].hosts.size() - 1);
        // Taking the planned sending time off again gives the start of a launcher that kept pace,
        // so start-to-start offsets still fit: two hosts, the last sent at 13 ms, count as begun
        // at 3, and a launch planned 20 ms later is due at 23.
        return world.LastSendAt(of, index, world.RunningSince(of, index, at[index]) + sending) -
               sending;
      };
      if (k > 0) timedFrom(sentLast(round, launch.after, began), launch.at - plan[launch.after].at);
      if (round > 0 && k == 0) timedFrom(sentLast(round - 1, 0, before), rounds.gap);
      if (round > 0 && firstOfLane[launch.lane] == k) {
        const std::size_t last = lastOfLane[launch.lane];
        // With a 40 ms gap, a lane whose launches start at 0 and 20 ms starts again 20 ms after
        // its last.
        timedFrom(sentLast(round - 1, last, before), rounds.gap + launch.at - plan[last].at);
      }
      if (due && !world.SleepUntil(*due - quickest)) return started;
      while (world.Running() >= mostAtOnce) {
        if (!world.WaitForAnEnd()) return started;
      }
      // Read after the waits, so that `quickest` measures the start alone.
      const Time asked = world.Now();
      const std::optional<Time> start = world.Start(round, k);
      if (!start) return started;
      quickest = std::min(quickest, *start - asked);
      began[k] = *start;
      ++started;
    }
    std::swap(before, began);
  }
  return started;
}

}  // namespace varnel::caller
