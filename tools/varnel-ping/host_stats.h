#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::ping_tool {

// What the rounds of a run gave for one host: a summary of fixed size, so
// that a run without end (-l) holds no more than a run of one round, and
// each probe's time only where it is printed at the end (-C), for as many
// rounds as were asked.
class HostStats {
 public:
  explicit HostStats(bool keepProbes = false) : keepProbes_(keepProbes) {}

  // One round's round-trip time in microseconds, kNoReply for none. Every
  // time here is in microseconds.
  void Add(std::uint32_t roundTripTime);

  std::uint32_t sent() const { return sent_; }
  std::uint32_t received() const { return received_; }
  bool answered() const { return received_ > 0; }
  // Of the rounds sent, the share without a reply, in whole percent as fping gives it.
  std::uint32_t lossPercent() const;
  // Nothing when no round was answered.
  std::optional<std::uint32_t> min() const;
  std::optional<double> average() const;
  std::optional<std::uint32_t> max() const;
  // The answered rounds' times added up.
  std::uint64_t total() const { return sum_; }
  // The last round's time, kNoReply for none.
  std::uint32_t last() const { return last_; }
  // Every round's time, in order, when kept.
  const std::vector<std::uint32_t>& probes() const { return probes_; }

 private:
  bool keepProbes_;
  std::uint32_t sent_ = 0;
  std::uint32_t received_ = 0;
  std::uint32_t min_ = 0;
  std::uint32_t max_ = 0;
  std::uint32_t last_ = 0;
  std::uint64_t sum_ = 0;
  std::vector<std::uint32_t> probes_;
};

}  // namespace varnel::ping_tool
