#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "varnel/statistics.h"

namespace varnel::ping_tool {

// What the rounds of a run gave for one host, summed up by the library's
// own statistics, so that a program that pings through the library counts
// as this tool prints; each probe's time is kept only where it is printed
// at the end (-C), for as many rounds as were asked.
class HostStats {
 public:
  explicit HostStats(bool keepProbes = false) : keepProbes_(keepProbes) {}

  // One round's round-trip time in microseconds, kNoReply for none. Every
  // time here is in microseconds.
  void Add(std::uint32_t roundTripTime);

  std::uint32_t sent() const { return static_cast<std::uint32_t>(summary_.sent()); }
  std::uint32_t received() const { return static_cast<std::uint32_t>(summary_.received()); }
  bool answered() const { return summary_.isAlive(); }
  // Of the rounds sent, the share without a reply, in whole percent as fping gives it.
  std::uint32_t lossPercent() const { return summary_.lossPercent(); }
  // Nothing when no round was answered.
  std::optional<std::uint32_t> min() const;
  std::optional<double> average() const;
  std::optional<std::uint32_t> max() const;
  // The answered rounds' times added up.
  std::uint64_t total() const { return static_cast<std::uint64_t>(summary_.total().count()); }
  // The last round's time, kNoReply for none.
  std::uint32_t last() const { return last_; }
  // Every round's time, in order, when kept.
  const std::vector<std::uint32_t>& probes() const { return probes_; }

 private:
  bool keepProbes_;
  caller::Statistics summary_;
  std::uint32_t last_ = 0;
  std::vector<std::uint32_t> probes_;
};

}  // namespace varnel::ping_tool
