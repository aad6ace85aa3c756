/*
 * Cuts a sweep's places into waves, finds for each wave the lane count whose command lines pass
 * `fits`, and deals the places out in turn. Nothing is started here: the plan holds only places
 * and start offsets.
 */
#include "lane_plan.h"

#include <algorithm>

#include "ping_command_line.h"

namespace varnel::caller {
namespace {

// The hosts [first, end) dealt out to `lanes` lanes.
std::vector<std::size_t> Dealt(std::size_t first, std::size_t end, std::size_t lanes,
                               std::size_t lane) {
  std::vector<std::size_t> hosts;
  // With places 0 to 6 and 3 lanes, lane 0 gets 0, 3, 6 and lane 1 gets 1, 4; no lane has more
  // hosts than lane 0.
  for (std::size_t host = first + lane; host < end; host += lanes) hosts.push_back(host);
  return hosts;
}

// The fewest lanes whose command lines hold the hosts [first, end).
std::size_t LanesFor(std::size_t first, std::size_t end, const LaneRoom& fits) {
  // Rounded up, as fewer lanes would put more than kMaxHosts on one.
  for (std::size_t lanes = (end - first + kMaxHosts - 1) / kMaxHosts;; ++lanes) {
    if (fits(Dealt(first, end, lanes, 0))) return lanes;
  }
}

}  // namespace

std::vector<LanePlan> PlanLanes(std::size_t count, std::uint64_t rounds,
                                std::chrono::microseconds interval, std::size_t mostAtOnce,
                                const LaneRoom& fits) {
  std::size_t wave = count;
  const std::size_t perWave = std::max<std::size_t>(mostAtOnce / 2, 1);
  // With `mostAtOnce` 8, a sweep that needs over 4 lanes goes in waves of 4 * kMaxHosts hosts.
  if (rounds == 1 && LanesFor(0, count, fits) > perWave) wave = perWave * kMaxHosts;
  // Stays in order of `first`: Lanes::Run() looks only at the next lane's start.
  std::vector<LanePlan> plan;
  for (std::size_t first = 0; first < count; first += wave) {
    const std::size_t end = std::min(count, first + wave);
    const std::size_t lanes = LanesFor(first, end, fits);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      LanePlan& planned = plan.emplace_back();
      planned.hosts = Dealt(first, end, lanes, lane);
      planned.lanes = lanes;
      planned.place = lane;
      // At 10 ms, lane 2 of a wave from host 400 first sends at 4.02 s.
      planned.first = interval * static_cast<std::int64_t>(first + lane);
      // A wave's only lane still needs its start time when other waves exist.
      planned.shared = lanes > 1 || wave < count;
    }
  }
  return plan;
}

}  // namespace varnel::caller
