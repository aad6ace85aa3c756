#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

#include "ping/extensions.h"
#include "varnel/ping_call.h"

// A sweep as lanes of launchers side by side: each takes every n-th host
// and the whole schedule of its hosts, and the lanes keep one pace
// together, their slots falling between each other's.
namespace varnel::caller {

inline constexpr std::chrono::microseconds kShortestInterval{1000};
inline constexpr std::chrono::microseconds kLongestInterval{60'000'000};

struct Sweep {
  const std::string& launcher;
  std::span<const std::string> addresses;  // numeric, as the launcher takes them
  std::int32_t timeoutMs = 0;
  std::chrono::milliseconds interval{10};
  Rounds rounds{};
  std::chrono::steady_clock::time_point deadline{};
  LauncherErrors errors = LauncherErrors::kPassThrough;
  Extensions asked{};      // the wire and the words that every launcher is asked for
  unsigned stops = 0;      // StopCount() as the ping began
  std::stop_token stop{};  // this call's own
};

// Each round's result in the order of the rounds, on the calling thread;
// false to start no further round.
using RoundTaker = std::function<bool(std::uint64_t round, PingResult result)>;

// Runs the sweep: the events to `events` as they come (each before the
// round that it belongs to), the rounds to `rounds` as each and every one
// before it have ended. Returns as PingRounds() does.
PingResult SweepInLanes(const Sweep& sweep, const RoundTaker& rounds, const EventSink& events);

}  // namespace varnel::caller
