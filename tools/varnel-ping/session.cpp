#include "session.h"

namespace varnel::ping_tool {

const std::string& Name(const Session& run, std::size_t host) { return run.shown[host]; }

std::vector<std::size_t> Resolved(const Session& run, bool unansweredOnly) {
  std::vector<std::size_t> hosts;
  for (std::size_t k = 0; k < run.stats.size(); ++k) {
    if (!run.unresolved[k] && !(unansweredOnly && run.stats[k].answered())) hosts.push_back(k);
  }
  return hosts;
}

std::optional<double> OutagePeriodMs(const Options& options) {
  return options.outage ? std::optional(options.periodUs / 1000.0) : std::nullopt;
}

}  // namespace varnel::ping_tool
