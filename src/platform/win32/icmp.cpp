// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winternl.h>
#include <iphlpapi.h>
#define PIO_APC_ROUTINE_DEFINED
#include <icmpapi.h>
// clang-format on

#include <cstring>

#include "platform/icmp.h"

namespace varnel::platform {
namespace {

// The seam's handles are the system's, as types of their own.
HANDLE Handle(IcmpHandle icmp) { return reinterpret_cast<HANDLE>(icmp); }
HANDLE Handle(EventHandle event) { return reinterpret_cast<HANDLE>(event); }

// Given with the event, never run: the batch waits for events and never
// alertably. Wine 8 frees the request's I/O status block on return when a
// request has an event but no routine, and the service's completion later
// writes into that freed block, corrupting the heap of a 32-bit launcher; with a
// routine it keeps the block until the request completes. Windows signals the
// event either way.
void NTAPI KeepRequestState(void*, IO_STATUS_BLOCK*, ULONG) {}

}  // namespace

IcmpHandle OpenIcmp(ErrorCode& error) {
  const HANDLE icmp = IcmpCreateFile();
  if (icmp != INVALID_HANDLE_VALUE) return reinterpret_cast<IcmpHandle>(icmp);
  error = GetLastError();
  return nullptr;
}

// With an event given, IcmpSendEcho2 returns 0 and ERROR_IO_PENDING once the
// request is under way.
SendResult SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                    std::uint32_t timeoutMs) {
  IPAddr address;
  std::memcpy(&address, destination.data(), sizeof address);
  if (IcmpSendEcho2(Handle(icmp), Handle(event), KeepRequestState, nullptr, address,
                    const_cast<std::uint8_t*>(requestData.data()),
                    static_cast<WORD>(requestData.size()), nullptr, replyBuffer.data(),
                    static_cast<DWORD>(replyBuffer.size()), timeoutMs) != 0) {
    return {SendState::kDone, 0};
  }
  const DWORD error = GetLastError();
  return error == ERROR_IO_PENDING ? SendResult{SendState::kPending, 0}
                                   : SendResult{SendState::kFailed, error};
}

// The service writes the reply into the request's buffer. Both the 32-bit
// and the 64-bit ICMP_ECHO_REPLY begin with Address, Status and
// RoundTripTime, 32 bits each; only those are read, so the record is copied
// out rather than cast (the buffer has no alignment of its own).
std::optional<std::uint32_t> ReadEchoReply(IcmpHandle, EchoToken,
                                           std::span<std::uint8_t> replyBuffer) {
  if (IcmpParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size())) == 0) {
    return std::nullopt;
  }
  struct {
    ULONG Address;
    ULONG Status;
    ULONG RoundTripTime;
  } reply;
  std::memcpy(&reply, replyBuffer.data(), sizeof reply);
  if (reply.Status != IP_SUCCESS) return std::nullopt;
  return reply.RoundTripTime;
}

void CloseIcmp(IcmpHandle icmp) { IcmpCloseHandle(Handle(icmp)); }

}  // namespace varnel::platform
