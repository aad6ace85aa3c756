#include "host_stats.h"

#include <algorithm>

#include "varnel/ping_call.h"

namespace varnel::ping_tool {

void HostStats::Add(std::uint32_t roundTripTime) {
  ++sent_;
  last_ = roundTripTime;
  if (keepProbes_) probes_.push_back(roundTripTime);
  if (roundTripTime == caller::kNoReply) return;
  min_ = received_ == 0 ? roundTripTime : std::min(min_, roundTripTime);
  max_ = std::max(max_, roundTripTime);
  sum_ += roundTripTime;
  ++received_;
}

std::uint32_t HostStats::lossPercent() const {
  return sent_ == 0 ? 0 : static_cast<std::uint32_t>((sent_ - received_) * 100ull / sent_);
}

std::optional<std::uint32_t> HostStats::min() const {
  return answered() ? std::optional(min_) : std::nullopt;
}

std::optional<double> HostStats::average() const {
  return answered() ? std::optional(static_cast<double>(sum_) / received_) : std::nullopt;
}

std::optional<std::uint32_t> HostStats::max() const {
  return answered() ? std::optional(max_) : std::nullopt;
}

}  // namespace varnel::ping_tool
