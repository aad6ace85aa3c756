#include "sweep_schedule.h"

#include <algorithm>

namespace varnel::caller {
namespace {

// How many launchers run side by side at `interval`.
microseconds::rep Lanes(microseconds interval) {
  return interval < kLauncherPace ? kLauncherPace / interval : 1;
}

// One launcher per host, each started `interval` after the one before.
std::vector<Launch> OneHostEach(std::size_t count, microseconds interval) {
  std::vector<Launch> plan(count);
  for (std::size_t k = 0; k < count; ++k) {
    plan[k] = {{k}, interval * static_cast<microseconds::rep>(k), k > 0 ? k - 1 : 0};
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
      const std::size_t taken = std::max<std::size_t>(1, room(std::span(hosts).subspan(first)));
      const auto batch = std::span(hosts).subspan(first, std::min(taken, hosts.size() - first));
      laned.push_back({{{batch.begin(), batch.end()}, at}, lane});
      at += kLauncherPace * static_cast<microseconds::rep>(batch.size());
      first += batch.size();
    }
  }
  std::ranges::stable_sort(laned, {}, [](const auto& launch) { return launch.first.at; });
  std::vector<Launch> plan;
  std::vector<std::optional<std::size_t>> lastOfLane(lanes);
  for (auto& [launch, lane] : laned) {
    launch.after = lastOfLane[lane].value_or(0);
    lastOfLane[lane] = plan.size();
    plan.push_back(std::move(launch));
  }
  return plan;
}

std::size_t RunSweep(std::span<const Launch> plan, std::size_t mostAtOnce, SweepWorld& world) {
  using Time = SweepWorld::Time;
  std::vector<Time> began;
  auto quickest = Time::duration::max();
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (k > 0) {
      const Launch& after = plan[plan[k].after];
      const Time due = began[plan[k].after] + (plan[k].at - after.at) - quickest;
      if (!world.SleepUntil(due)) break;
    }
    while (world.Running() >= mostAtOnce) {
      if (!world.WaitForAnEnd()) return began.size();
    }
    const Time asked = world.Now();
    const std::optional<Time> start = world.Start(k);
    if (!start) break;
    quickest = std::min(quickest, *start - asked);
    began.push_back(*start);
  }
  return began.size();
}

}  // namespace varnel::caller
