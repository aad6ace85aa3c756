#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// What the probes of one host gave, summed up as they come: a summary of
// fixed size, so that it costs the same after a million probes as after one.
namespace varnel::caller {

class Statistics {
 public:
  using Microseconds = std::chrono::microseconds;
  using Fraction = std::chrono::duration<double, std::micro>;

  // One probe that was sent: its round-trip time, or nothing for none.
  void Add(std::optional<Microseconds> roundTrip);

  std::uint64_t sent() const { return sent_; }
  std::uint64_t received() const { return received_; }
  bool isAlive() const { return received_ > 0; }
  // Of the probes sent, the share without a reply, from 0 to 1; 0 when none
  // was sent.
  double loss() const;
  // The same in whole percent, cut down, as fping prints it.
  std::uint32_t lossPercent() const;
  // Nothing when no probe was answered.
  std::optional<Microseconds> min() const;
  std::optional<Fraction> average() const;
  std::optional<Microseconds> max() const;
  // How much a reply's time differs from the reply's before it, on
  // average: the mean of |t(k) - t(k-1)| over the answered probes in the
  // order they were sent (icmplib's jitter; RFC 3550's without its
  // smoothing). Nothing with fewer than two replies.
  std::optional<Fraction> jitter() const;
  // The answered probes' times added up.
  Microseconds total() const { return sum_; }

 private:
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  Microseconds min_{}, max_{}, sum_{}, previous_{};
  Microseconds jitterSum_{};
};

}  // namespace varnel::caller
