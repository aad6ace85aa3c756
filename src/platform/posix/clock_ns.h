#pragma once

#include <time.h>

#include <cstdint>

namespace varnel::platform::posix {

inline std::uint64_t Ns(const timespec& time) {
  return std::uint64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline std::uint64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Ns(now);
}

inline std::uint64_t RealTimeNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Ns(now);
}

}  // namespace varnel::platform::posix
