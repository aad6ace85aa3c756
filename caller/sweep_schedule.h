#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ping/report_format.h"
#include "varnel/ping_call.h"

// When each launcher of a sweep starts, with which hosts, and how many run
// at once. A launcher sends its requests at its own fixed pace, so a sweep
// at another interval is made of launchers alone: several side by side,
// started so that their sends fall between each other's, for an interval
// below that pace; one host each, started the interval apart, above it.
namespace varnel::caller {

using std::chrono::microseconds;

inline constexpr microseconds kLauncherPace{kSendSpacingUs};
inline constexpr microseconds kShortestInterval{1000};
inline constexpr microseconds kLongestInterval{60'000'000};

struct Launch {
  std::vector<std::size_t> hosts;  // indexes into the sweep's hosts, in the order sent
  microseconds at{0};              // from the start of the sweep, where every start is on time
  // The launch that it is timed from, which comes before it: the one whose
  // sends it takes over, else the first of the sweep.
  std::size_t after = 0;
  std::size_t lane = 0;  // of the launchers side by side, the one it sends in
};

// A run of rounds: the same sweep again and again, each round's sends
// starting `gap` after the round before's.
struct RoundsShape {
  std::uint64_t count = 1;  // 0: until the world says to stop
  microseconds gap{0};
};

// The gap between rounds for a `period` from one round's first send to the
// next's: the period, stretched to the time that the sweep's own sends take
// where they take longer, so that a round never sends beside the one
// before.
microseconds RoundGap(std::span<const Launch> plan, microseconds interval, microseconds period);

// How many of `hosts` (indexes, in order, at least one) one launcher's
// command line holds, at least one.
using LauncherRoom = std::function<std::size_t(std::span<const std::size_t> hosts)>;

// The sends' spacing at `interval` (kShortestInterval or more): the
// interval itself where it divides the launcher's pace or exceeds it, else
// the pace divided by the most launchers side by side whose sends are no
// closer than the interval (3 ms → 3.333 ms, 4 ms → 5 ms).
microseconds SendSpacing(microseconds interval);

// The launches of a sweep of `count` hosts whose sends are SendSpacing
// apart, in the order of their start. Below the pace, host k goes to the
// (k mod n)th of n lanes of launchers side by side, so that the hosts are
// sent in their order, and in each lane the next launcher starts as the
// one before sends its last request.
std::vector<Launch> PlanSweep(std::size_t count, microseconds interval, const LauncherRoom& room);

// What running a plan needs of the world: the library's is the clock and
// real launchers, the tests' a fake of both.
class SweepWorld {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~SweepWorld() = default;
  virtual Time Now() = 0;
  // False when the sweep is to go no further (stopped, or past its limit).
  virtual bool SleepUntil(Time until) = 0;
  // Starts launch `index` of the plan for round `round`; when the launcher
  // began (the system had it running), or nothing when it could not be
  // started, or when one started before has failed, or when no further
  // round is wanted.
  virtual std::optional<Time> Start(std::uint64_t round, std::size_t index) = 0;
  // When launch `index` of round `round`, started at `began`, really began
  // running, where its launcher says so (it connects as it starts), else
  // `began`; waits for it as long as that takes.
  virtual Time RunningSince(std::uint64_t round, std::size_t index, Time began) = 0;
  // When that launch sent its last request, where its launcher says so,
  // else `planned`; waits for it as long as that takes.
  virtual Time LastSendAt(std::uint64_t round, std::size_t index, Time planned) = 0;
  // How many launchers that were started have not ended.
  virtual std::size_t Running() = 0;
  // Waits a while for one to end; false as SleepUntil.
  virtual bool WaitForAnEnd() = 0;
};

// Starts the launches of `plan` in turn, from now on. A system takes from
// under a millisecond to several to start a program, so each launch is
// timed from when the one it comes `after` began, not from the plan's
// clock, and asked for as much before as the quickest start so far took:
// a launcher then never sends before the one whose sends it takes over has
// sent its last, and one that began late delays only those timed from it.
// A launch that takes over the sends of one in its own lane is timed from
// when that one really sent its last request (LastSendAt, planned from when
// it really began running), since a loaded system may run a started program
// late or slowly: the one after it never sends beside it.
// With `mostAtOnce` running, a launch waits for one to end. Rounds follow
// each other on the same terms: the first launch of each lane in a round is
// timed from the last of that lane in the round before, and the round's
// first from the first of the round before, so a round late to begin
// never sends beside the one before it, and one pace holds for the whole
// run. Returns how many were started.
std::size_t RunSweep(std::span<const Launch> plan, std::size_t mostAtOnce, SweepWorld& world,
                     RoundsShape rounds = {});

}  // namespace varnel::caller
