// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>
#include <iphlpapi.h>
#define PIO_APC_ROUTINE_DEFINED
#include <icmpapi.h>
// clang-format on

#include <cstring>

#include "platform/icmp.h"

// In iphlpapi.dll since Vista, and in MinGW's import library, but not in its
// header.
extern "C" DWORD WINAPI IcmpSendEcho2Ex(HANDLE IcmpHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                        PVOID ApcContext, IPAddr SourceAddress,
                                        IPAddr DestinationAddress, LPVOID RequestData,
                                        WORD RequestSize, PIP_OPTION_INFORMATION RequestOptions,
                                        LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout);

namespace varnel::platform {

// The system's two ICMP handles: IPv4's, opened with the service, and
// ICMPv6's, opened for the first IPv6 host.
struct IcmpService {
  HANDLE v4 = INVALID_HANDLE_VALUE;
  HANDLE v6 = INVALID_HANDLE_VALUE;
  bool v6Tried = false;
  EchoOptions options;
};

namespace {

HANDLE Handle(EventHandle event) { return reinterpret_cast<HANDLE>(event); }

// A token says which family's record the reply buffer holds.
constexpr EchoToken kIpv6Token = 1;

// Given with the event, never run: the batch waits for events and never
// alertably. Wine 8 frees the request's I/O status block on return when a
// request has an event but no routine, and the service's completion later
// writes into that freed block, corrupting the heap of a 32-bit launcher; with a
// routine it keeps the block until the request completes. Windows signals the
// event either way.
void NTAPI KeepRequestState(void*, IO_STATUS_BLOCK*, ULONG) {}

// With an event given, a send returns 0 and ERROR_IO_PENDING once the
// request is under way.
SendResult Started(DWORD returned, EchoToken token) {
  if (returned != 0) return {SendState::kDone, 0, token};
  const DWORD error = GetLastError();
  return error == ERROR_IO_PENDING ? SendResult{SendState::kPending, 0, token}
                                   : SendResult{SendState::kFailed, error};
}

// Windows' own default time to live, where only the type of service or
// don't-fragment is asked.
constexpr UCHAR kDefaultTtl = 128;

// The options of a request as the ICMP service takes them, or null for
// the system's own.
IP_OPTION_INFORMATION* RequestOptions(const EchoOptions& options, IP_OPTION_INFORMATION& held) {
  if (!options.ttl && !options.tos && !options.dontFragment) return nullptr;
  held = {};
  held.Ttl = options.ttl.value_or(kDefaultTtl);
  held.Tos = options.tos.value_or(0);
  held.Flags = options.dontFragment ? IP_FLAG_DF : 0;
  return &held;
}

// Whether a source of `family` was asked for.
bool HasSource(const EchoOptions& options, Family family) {
  return options.source && options.source->family == family;
}

SendResult SendEcho4(IcmpService& service, EventHandle event, const IpAddress& destination,
                     std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                     std::uint32_t timeoutMs) {
  IPAddr address, source = 0;
  std::memcpy(&address, destination.bytes.data(), sizeof address);
  if (HasSource(service.options, Family::kIpv4)) {
    std::memcpy(&source, service.options.source->bytes.data(), sizeof source);
  }
  IP_OPTION_INFORMATION held;
  return Started(
      IcmpSendEcho2Ex(service.v4, Handle(event), KeepRequestState, nullptr, source, address,
                      const_cast<std::uint8_t*>(requestData.data()),
                      static_cast<WORD>(requestData.size()), RequestOptions(service.options, held),
                      replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()), timeoutMs),
      0);
}

// A system whose ICMP service has no ICMPv6 echo (Wine's are stubs that
// fail with ERROR_CALL_NOT_IMPLEMENTED) pings no IPv6 host at all.
bool NoIcmpv6(DWORD error) {
  return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

SendResult SendEcho6(IcmpService& service, EventHandle event, const IpAddress& destination,
                     std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                     std::uint32_t timeoutMs) {
  if (!service.v6Tried) {
    service.v6Tried = true;
    service.v6 = Icmp6CreateFile();
  }
  if (service.v6 == INVALID_HANDLE_VALUE) return {SendState::kFamilyNotPinged};
  sockaddr_in6 source = {};
  source.sin6_family = AF_INET6;
  if (HasSource(service.options, Family::kIpv6)) {
    std::memcpy(&source.sin6_addr, service.options.source->bytes.data(), sizeof source.sin6_addr);
  }
  sockaddr_in6 to = {};
  to.sin6_family = AF_INET6;
  std::memcpy(&to.sin6_addr, destination.bytes.data(), sizeof to.sin6_addr);
  to.sin6_scope_id = destination.scope;
  IP_OPTION_INFORMATION held;
  const SendResult sent = Started(
      Icmp6SendEcho2(service.v6, Handle(event), KeepRequestState, nullptr, &source, &to,
                     const_cast<std::uint8_t*>(requestData.data()),
                     static_cast<WORD>(requestData.size()), RequestOptions(service.options, held),
                     replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()), timeoutMs),
      kIpv6Token);
  if (sent.state == SendState::kFailed && NoIcmpv6(sent.error))
    return {SendState::kFamilyNotPinged};
  return sent;
}

// The records that the service writes into the reply buffer begin with the
// status and time that are read, at places of their own for each family:
// Address, Status, RoundTripTime (32 bits each) for IPv4, in the 32-bit and
// 64-bit ICMP_ECHO_REPLY alike; and for IPv6, ICMPV6_ECHO_REPLY's 26 bytes
// of IPV6_ADDRESS_EX, then Status and RoundTripTime at 4-byte places. The
// record is copied out rather than cast (the buffer has no alignment of its
// own).
struct ReplyRecord {
  ULONG Status;
  ULONG RoundTripTime;
};
constexpr std::size_t kIpv4RecordAt = 4;
constexpr std::size_t kIpv6RecordAt = 28;

}  // namespace

IcmpHandle OpenIcmp(ErrorCode& error) {
  const HANDLE icmp = IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  auto* service = new IcmpService;
  service->v4 = icmp;
  return service;
}

SendResult SendEcho(IcmpHandle icmp, EventHandle event, const IpAddress& destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                    std::uint32_t timeoutMs) {
  return destination.family == Family::kIpv4
             ? SendEcho4(*icmp, event, destination, requestData, replyBuffer, timeoutMs)
             : SendEcho6(*icmp, event, destination, requestData, replyBuffer, timeoutMs);
}

std::optional<std::uint64_t> ReadEchoReply(IcmpHandle, EchoToken token,
                                           std::span<std::uint8_t> replyBuffer) {
  const bool v6 = token == kIpv6Token;
  const DWORD replies =
      v6 ? Icmp6ParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()))
         : IcmpParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()));
  if (replies == 0) return std::nullopt;
  ReplyRecord reply;
  std::memcpy(&reply, replyBuffer.data() + (v6 ? kIpv6RecordAt : kIpv4RecordAt), sizeof reply);
  if (reply.Status != IP_SUCCESS) return std::nullopt;
  return std::uint64_t(reply.RoundTripTime) * 1000;
}

void CloseIcmp(IcmpHandle icmp) {
  IcmpCloseHandle(icmp->v4);
  if (icmp->v6 != INVALID_HANDLE_VALUE) IcmpCloseHandle(icmp->v6);
  delete icmp;
}

std::uint32_t EchoResolutionUs() { return 1000; }

// The ICMP service sends through the interface that its route chooses: it
// has no way to be told another.
std::optional<OptionRefusal> SetEchoOptions(IcmpHandle icmp, const EchoOptions& options) {
  if (!options.device.empty()) return OptionRefusal{"device", ERROR_NOT_SUPPORTED};
  icmp->options = options;
  return std::nullopt;
}

}  // namespace varnel::platform
