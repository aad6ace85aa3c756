#include "lane_plan.h"

#include <algorithm>
#include <numeric>

#include "ping_command_line.h"

namespace varnel::caller {

std::vector<LanePlan> PlanLanes(std::size_t count, std::chrono::microseconds interval,
                                const LaneRoom& fits) {
  std::vector<LanePlan> plan;
  for (std::size_t first = 0; first < count;) {
    std::vector<std::size_t> hosts(std::min(kMaxHosts, count - first));
    std::iota(hosts.begin(), hosts.end(), first);
    hosts.resize(std::clamp<std::size_t>(fits(hosts), 1, hosts.size()));
    LanePlan& lane = plan.emplace_back();
    lane.first = interval * static_cast<std::int64_t>(first);
    first += hosts.size();
    lane.hosts = std::move(hosts);
  }
  for (LanePlan& lane : plan) lane.shared = plan.size() > 1;
  return plan;
}

}  // namespace varnel::caller
