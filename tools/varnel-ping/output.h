#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_stats.h"

namespace varnel::ping_tool {

// Times are given in microseconds, kNoReply for none.

// One row per host: the host, then its time in ms to the microsecond
// ("0.048 ms"), "no reply", "cannot resolve" for a host that `unresolved`
// marks, or "not pinged here" for one of a family that the launcher's
// system does not ping (`notPinged`).
std::string FormatTable(const std::vector<std::string>& hosts,
                        const std::vector<std::uint32_t>& roundTripTimes,
                        const std::vector<bool>& unresolved, const std::vector<bool>& notPinged);

// [{"host": ..., "rtt_ms": n.nnn or null, "rtt_us": n or null, "state":
// "answered", "no reply", "unresolved" or "family not pinged"}, ...] on one
// line.
std::string FormatJson(const std::vector<std::string>& hosts,
                       const std::vector<std::uint32_t>& roundTripTimes,
                       const std::vector<bool>& unresolved, const std::vector<bool>& notPinged);

// [{"host": ..., "sent": n, "received": n, "loss_percent": n, "min_ms",
// "avg_ms", "max_ms": n.nnn or null, "min_us", "avg_us", "max_us": n or
// null}, ...] on one line.
std::string FormatStatsJson(const std::vector<std::string>& hosts,
                            const std::vector<HostStats>& stats);

// A host as a terminal shows it (text/shown_text.h): no name may start a
// row of its own, move the cursor or read as another.
std::string Shown(const std::string& host);

}  // namespace varnel::ping_tool
