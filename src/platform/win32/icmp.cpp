// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <cstring>

#include "platform/icmp.h"

namespace varnel::platform {

IcmpHandle OpenIcmp() {
  const HANDLE icmp = IcmpCreateFile();
  return icmp == INVALID_HANDLE_VALUE ? nullptr : icmp;
}

std::uint32_t SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                       std::span<const std::uint8_t> requestData,
                       std::span<std::uint8_t> replyBuffer, std::uint32_t timeout) {
  IPAddr address;
  std::memcpy(&address, destination.data(), sizeof address);
  return IcmpSendEcho2(icmp, event, nullptr, nullptr, address,
                       const_cast<std::uint8_t*>(requestData.data()),
                       static_cast<WORD>(requestData.size()), nullptr, replyBuffer.data(),
                       static_cast<DWORD>(replyBuffer.size()), timeout);
}

std::uint32_t ParseReplies(std::span<std::uint8_t> replyBuffer) {
  return IcmpParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()));
}

void CloseIcmp(IcmpHandle icmp) { IcmpCloseHandle(icmp); }

std::uint32_t LastError() { return GetLastError(); }

namespace {

// Not in every SDK's headers yet; Windows 10 1803 and later honour it.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE PauseTimer() {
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
    Sleep(static_cast<DWORD>((deadline - now + 999) / 1000));
  }
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeout) {
  const DWORD count = static_cast<DWORD>(events.size());
  return WaitForMultipleObjects(count, events.data(), TRUE, timeout) < WAIT_OBJECT_0 + count;
}

bool TakeSignal(EventHandle event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

std::uint64_t MonotonicMicroseconds() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart / frequency * 1'000'000 +
                                    counter.QuadPart % frequency * 1'000'000 / frequency);
}

}  // namespace varnel::platform
