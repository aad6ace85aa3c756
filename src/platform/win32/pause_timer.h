#pragma once

#include <windows.h>

#include <cstdint>

namespace varnel::platform::win32 {

// One waitable timer of the process, high-resolution where the system has
// them: the timer tick (15.6 ms by default) would stretch every pause.
HANDLE PauseTimer();

// Sets the timer to go off once MonotonicMicroseconds() reaches `deadline`;
// false where it could not be set.
bool SetPauseTimer(std::uint64_t deadline);

}  // namespace varnel::platform::win32
