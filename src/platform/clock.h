#pragma once

#include <cstdint>

namespace varnel::platform {

// Microseconds of a clock that never goes back.
std::uint64_t MonotonicMicroseconds();

// Returns once MonotonicMicroseconds() has reached `deadline`, to within a
// fraction of a millisecond (the default Windows timer tick is 15.6 ms).
// While it pauses, the POSIX backend serves the echo requests under way
// (icmp.h), so a reply is timed when it arrives, not when the pause ends.
void PauseUntil(std::uint64_t deadline);

}  // namespace varnel::platform
