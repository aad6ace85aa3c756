#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::ping_tool {

// What the rounds of a run gave for one host.
class HostStats {
 public:
  // One round's round-trip time, kNoReply for none.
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
  // The last round's time, kNoReply for none.
  std::uint32_t last() const { return probes_.empty() ? 0 : probes_.back(); }
  // Every round's time, in order.
  const std::vector<std::uint32_t>& probes() const { return probes_; }

 private:
  std::uint32_t sent_ = 0;
  std::uint32_t received_ = 0;
  std::uint32_t min_ = 0;
  std::uint32_t max_ = 0;
  std::uint64_t sum_ = 0;
  std::vector<std::uint32_t> probes_;
};

}  // namespace varnel::ping_tool
