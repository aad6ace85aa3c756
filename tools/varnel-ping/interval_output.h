#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_stats.h"

// What -Q prints every so many seconds: one report of every host's probes
// over the interval (or, cumulative, since the start), in one of two forms
// behind the same call.
namespace varnel::ping_tool {

struct IntervalReport {
  std::vector<std::string> names;  // as shown, in the order given
  std::vector<HostStats> stats;
  std::size_t width = 0;  // fping pads the names to it
  std::string clock;      // the time of day, HH:MM:SS
  bool first = true;      // the run's first report
  // -o: each summary with its outage, the probes lost times this period.
  std::optional<double> outagePeriodMs = std::nullopt;
};

// fping's lines, on standard error: "[HH:MM:SS]", then each host's summary.
std::string FpingIntervalLines(const IntervalReport& report);

// netdata's (-N), on standard output: for each host its packets sent and
// received, the share returned and min/avg/max in nanoseconds, each chart
// declared in the first report.
std::string NetdataLines(const IntervalReport& report);

}  // namespace varnel::ping_tool
