/*
 * Pauses until a deadline on the monotonic microsecond clock: the time left goes to one waitable
 * timer kept for the whole process, with Sleep as the fallback.
 */
#include <windows.h>

#include "platform/clock.h"

namespace varnel::platform {
namespace {

// Not in every SDK's headers yet; Windows 10 1803 and later honour it.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE PauseTimer() {
  // Created on the first pause and never closed. Null when both creations fail, which sends
  // PauseUntil to Sleep.
  static const HANDLE timer = [] {
    const HANDLE highResolution =
        CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    return highResolution ? highResolution : CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }();
  return timer;
}

}  // namespace

void PauseUntil(std::uint64_t deadline) {
  const std::uint64_t now = MonotonicMicroseconds();
  if (now >= deadline) return;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>((deadline - now) * 10);  // relative, 100 ns units
  const HANDLE timer = PauseTimer();
  if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, INFINITE);
  } else {
    // Rounds up to whole milliseconds: 1 us left sleeps 1 ms rather than 0, and 1500 us sleeps 2
    // ms.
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
  // Whole seconds and the remainder are scaled apart to keep the product from overflowing: at 10
  // MHz, 25,000,000 ticks give 2,000,000 + 500,000 us.
  return static_cast<std::uint64_t>(counter.QuadPart / frequency * 1'000'000 +
                                    counter.QuadPart % frequency * 1'000'000 / frequency);
}

}  // namespace varnel::platform
