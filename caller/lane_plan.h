#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Which launcher of a sweep takes which hosts, and when it sends its first.
namespace varnel::caller {

struct LanePlan {
  std::vector<std::size_t> hosts;  // their places among the sweep's, in the order sent
  std::size_t lanes = 1;           // the launchers side by side in its wave
  std::size_t place = 0;           // its place among them
  // Its first send, from the sweep's first, when it keeps one grid with
  // others; each of its sends is `lanes` intervals after the one before.
  std::chrono::microseconds first{0};
  bool shared = false;
};

// Whether one launcher's command line holds the hosts at these places.
using LaneRoom = std::function<bool(std::span<const std::size_t> hosts)>;

// The lanes of a sweep of `count` hosts `interval` apart: host k of a wave
// goes to lane k mod n of its n, so that the hosts are sent in their order.
// A sweep of one round whose lanes the process cannot run at once
// (`mostAtOnce`) comes in waves of half as many, each starting where the
// one before ends its sends, so that a wave's launchers end while the next
// sends; with more rounds, every lane takes part in each of them.
std::vector<LanePlan> PlanLanes(std::size_t count, std::uint64_t rounds,
                                std::chrono::microseconds interval, std::size_t mostAtOnce,
                                const LaneRoom& fits);

}  // namespace varnel::caller
