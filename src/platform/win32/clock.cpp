/*
 * Reads microsecond time from the performance counter and pauses the thread until a deadline on
 * that same scale. PauseUntil arms one process-wide timer through SetPauseTimer and waits on it,
 * or sleeps when arming fails. Because the timer is shared, arming it again replaces the earlier
 * deadline.
 */
#include <windows.h>

#include "platform/clock.h"
#include "platform/win32/pause_timer.h"

namespace varnel::platform {
namespace {

// Not in every SDK's headers yet; Windows 10 1803 and later honour it.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

}  // namespace

HANDLE win32::PauseTimer() {
  static const HANDLE timer = [] {
    const HANDLE highResolution =
        CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    return highResolution ? highResolution : CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }();
  return timer;
}

bool win32::SetPauseTimer(std::uint64_t deadline) {
  const std::uint64_t now = MonotonicMicroseconds();
  LARGE_INTEGER due;
  // Relative, in 100 ns units; one already past goes off at once.
  due.QuadPart = -static_cast<LONGLONG>((deadline > now ? deadline - now : 0) * 10);
  const HANDLE timer = PauseTimer();
  return timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
}

void PauseUntil(std::uint64_t deadline) {
  const std::uint64_t now = MonotonicMicroseconds();
  if (now >= deadline) return;
  if (win32::SetPauseTimer(deadline)) {
    WaitForSingleObject(win32::PauseTimer(), INFINITE);
  } else {
    // Rounded up, so that 1,500 microseconds left sleep for 2 ms; truncation would ask for less
    // than the time left.
    Sleep(static_cast<DWORD>((deadline - now + 999) / 1000));
  }
}

std::uint64_t MonotonicMicroseconds() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Whole seconds and the remainder are scaled apart, since the full counter times 1,000,000 could
  // overflow. At 10,000,000 ticks a second, 25,000,000 ticks give 2,000,000 + 500,000
  // microseconds.
  return static_cast<std::uint64_t>(counter.QuadPart / frequency * 1'000'000 +
                                    counter.QuadPart % frequency * 1'000'000 / frequency);
}

}  // namespace varnel::platform
