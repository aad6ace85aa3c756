#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "varnel/ping_call.h"

namespace varnel::caller {

// What every call comes to: looks the hosts up (bounded by `limit`), then
// runs `rounds` over those that resolved, handing each round to `sink` and
// each event to `events`, both with the hosts in the order given.
PingResult Pinged(const std::string& launcher, std::span<const std::string> hosts,
                  std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                  LauncherErrors errors, std::chrono::milliseconds interval, const Rounds& rounds,
                  const RoundSink& sink, const EventSink& events, AddressFamily family,
                  const WireSettings& wire, std::stop_token stop);

// What one round gave each host, as the statistics and probes of one probe:
// added where a caller reads them (Ping(), the C interface's rounds), not
// to every round that a run hands on.
void AddProbes(PingResult& round);

// Why `rounds` cannot be run, if they cannot.
std::optional<std::string> RoundsError(const Rounds& rounds);

}  // namespace varnel::caller
