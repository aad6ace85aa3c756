#include "varnel/statistics.h"

#include <algorithm>

namespace varnel::caller {

void Statistics::Add(std::optional<Microseconds> roundTrip) {
  ++sent_;
  if (!roundTrip) return;
  const Microseconds time = *roundTrip;
  if (received_ == 0) {
    min_ = max_ = time;
  } else {
    min_ = std::min(min_, time);
    max_ = std::max(max_, time);
    jitterSum_ += time > previous_ ? time - previous_ : previous_ - time;
  }
  previous_ = time;
  sum_ += time;
  ++received_;
}

double Statistics::loss() const {
  return sent_ == 0 ? 0.0 : static_cast<double>(sent_ - received_) / static_cast<double>(sent_);
}

std::uint32_t Statistics::lossPercent() const {
  return sent_ == 0 ? 0 : static_cast<std::uint32_t>((sent_ - received_) * 100 / sent_);
}

std::optional<Statistics::Microseconds> Statistics::min() const {
  return isAlive() ? std::optional(min_) : std::nullopt;
}

std::optional<Statistics::Microseconds> Statistics::max() const {
  return isAlive() ? std::optional(max_) : std::nullopt;
}

std::optional<Statistics::Fraction> Statistics::average() const {
  if (!isAlive()) return std::nullopt;
  return Fraction(static_cast<double>(sum_.count()) / static_cast<double>(received_));
}

std::optional<Statistics::Fraction> Statistics::jitter() const {
  if (received_ < 2) return std::nullopt;
  return Fraction(static_cast<double>(jitterSum_.count()) / static_cast<double>(received_ - 1));
}

}  // namespace varnel::caller
