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

void CloseIcmp(IcmpHandle icmp) {
  IcmpCloseHandle(icmp);
}

std::uint32_t LastError() {
  return GetLastError();
}

void Pause(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeout) {
  const DWORD count = static_cast<DWORD>(events.size());
  return WaitForMultipleObjects(count, events.data(), TRUE, timeout) < WAIT_OBJECT_0 + count;
}

bool TakeSignal(EventHandle event) {
  return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

std::uint64_t MonotonicMilliseconds() {
  return GetTickCount64();
}

}  // namespace varnel::platform
