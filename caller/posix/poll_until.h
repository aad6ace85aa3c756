#pragma once

#include <algorithm>
#include <chrono>

// How long a poll() may sleep towards a deadline, in its milliseconds.
namespace varnel::caller {

// How often a wait looks for what wakes no descriptor: a stop that a
// signal handler made, a launcher that has not ended after the stop's grace.
inline constexpr std::chrono::milliseconds kStopLook{100};
// How often a wait for a launcher's end looks where there is no pidfd to
// sleep on.
inline constexpr std::chrono::milliseconds kNoPidfdLook{10};

// The milliseconds to `deadline`, rounded up, and at most `most`.
inline int PollMs(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds most) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), most).count());
}

}  // namespace varnel::caller
