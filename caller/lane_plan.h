#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// Which launcher of a sweep takes which hosts, and when it sends its first.
namespace varnel::caller {

struct LanePlan {
  std::vector<std::size_t> hosts;  // their places among the sweep's, in the order sent
  // Its first send, from the sweep's first, when it keeps one grid with
  // others: each host's slot is its place among the sweep's.
  std::chrono::microseconds first{0};
  bool shared = false;
};

// How many of these hosts, from the first, one launcher's command line
// holds (at least one).
using LaneRoom = std::function<std::size_t(std::span<const std::size_t> hosts)>;

// The lanes of a sweep of `count` hosts `interval` apart: each takes as many
// hosts in a row as a launcher takes (256, fewer where their names fill its
// command line), and sends them in their own slots of one grid, so that the
// hosts are sent in their order. A launcher then sends each round's hosts
// one interval apart, and a sweep of one round needs only the launchers
// whose hosts are being sent or awaited.
std::vector<LanePlan> PlanLanes(std::size_t count, std::chrono::microseconds interval,
                                const LaneRoom& fits);

}  // namespace varnel::caller
