#include "host_stats.h"

#include "varnel/ping_call.h"

namespace varnel::ping_tool {

void HostStats::Add(std::uint32_t roundTripTime) {
  last_ = roundTripTime;
  if (keepProbes_) probes_.push_back(roundTripTime);
  summary_.Add(roundTripTime == caller::kNoReply
                   ? std::nullopt
                   : std::optional(std::chrono::microseconds(roundTripTime)));
}

std::optional<std::uint32_t> HostStats::min() const {
  const auto time = summary_.min();
  return time ? std::optional(static_cast<std::uint32_t>(time->count())) : std::nullopt;
}

std::optional<double> HostStats::average() const {
  const auto time = summary_.average();
  return time ? std::optional(time->count()) : std::nullopt;
}

std::optional<std::uint32_t> HostStats::max() const {
  const auto time = summary_.max();
  return time ? std::optional(static_cast<std::uint32_t>(time->count())) : std::nullopt;
}

}  // namespace varnel::ping_tool
