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
#include <optional>
#include <tuple>
#include <utility>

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
  std::size_t dataBytes = 0;  // of the last request: every request of a run carries as much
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
  service.dataBytes = requestData.size();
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

// The records that the service writes into the reply buffer: the native
// ICMP_ECHO_REPLY for IPv4, and for IPv6 ICMPV6_ECHO_REPLY's 26 bytes of
// IPV6_ADDRESS_EX (port, flow, address, scope), then Status and
// RoundTripTime at 4-byte places. Records are copied out rather than cast
// (the buffer has no alignment of its own).
struct Reply6Record {
  ULONG Status;
  ULONG RoundTripTime;
};
constexpr std::size_t kIpv4RecordAt = 0;
constexpr std::size_t kIpv6AddressAt = 6;
constexpr std::size_t kIpv6ScopeAt = 22;
constexpr std::size_t kIpv6RecordAt = 28;

// The ICMP error that the service's status stands for, as IPv4's type and
// code (or ICMPv6's, for an IPv6 request); nothing for a status that is no
// error message from the network.
std::optional<std::pair<std::uint8_t, std::uint8_t>> ErrorOf(ULONG status, bool v6) {
  switch (status) {
    case IP_DEST_NET_UNREACHABLE:
      return std::pair(v6 ? 1 : 3, 0);
    case IP_DEST_HOST_UNREACHABLE:
      return std::pair(v6 ? 1 : 3, v6 ? 3 : 1);
    case IP_DEST_PROT_UNREACHABLE:
      return std::pair(v6 ? 4 : 3, v6 ? 1 : 2);
    case IP_DEST_PORT_UNREACHABLE:
      return std::pair(v6 ? 1 : 3, v6 ? 4 : 3);
    case IP_PACKET_TOO_BIG:
      return std::pair(v6 ? 2 : 3, v6 ? 0 : 4);
    case IP_TTL_EXPIRED_TRANSIT:
      return std::pair(v6 ? 3 : 11, 0);
    case IP_TTL_EXPIRED_REASSEM:
      return std::pair(v6 ? 3 : 11, 1);
    case IP_PARAM_PROBLEM:
      return std::pair(v6 ? 4 : 12, 0);
    case IP_SOURCE_QUENCH:
      return std::pair(4, 0);
    default:
      return std::nullopt;
  }
}

EchoOutcome Outcome4(std::span<const std::uint8_t> buffer) {
  ICMP_ECHO_REPLY reply;
  std::memcpy(&reply, buffer.data() + kIpv4RecordAt, sizeof reply);
  EchoOutcome outcome;
  IpAddress from;
  std::memcpy(from.bytes.data(), &reply.Address, 4);
  outcome.from = from;
  if (reply.Status == IP_SUCCESS) {
    outcome.kind = EchoOutcome::Kind::kReply;
    outcome.roundTripUs = std::uint64_t(reply.RoundTripTime) * 1000;
    outcome.bytes = reply.DataSize;
    outcome.ttl = reply.Options.Ttl;
    outcome.tos = reply.Options.Tos;
  } else if (const auto error = ErrorOf(reply.Status, false)) {
    outcome.kind = EchoOutcome::Kind::kError;
    std::tie(outcome.type, outcome.code) = *error;
  }
  return outcome;
}

EchoOutcome Outcome6(std::span<const std::uint8_t> buffer, std::size_t dataBytes) {
  Reply6Record reply;
  std::memcpy(&reply, buffer.data() + kIpv6RecordAt, sizeof reply);
  EchoOutcome outcome;
  IpAddress from;
  from.family = Family::kIpv6;
  std::memcpy(from.bytes.data(), buffer.data() + kIpv6AddressAt, 16);
  std::memcpy(&from.scope, buffer.data() + kIpv6ScopeAt, sizeof from.scope);
  outcome.from = from;
  if (reply.Status == IP_SUCCESS) {
    outcome.kind = EchoOutcome::Kind::kReply;
    outcome.roundTripUs = std::uint64_t(reply.RoundTripTime) * 1000;
    outcome.bytes = static_cast<std::uint32_t>(dataBytes);
  } else if (const auto error = ErrorOf(reply.Status, true)) {
    outcome.kind = EchoOutcome::Kind::kError;
    std::tie(outcome.type, outcome.code) = *error;
  }
  return outcome;
}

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

// ICMPv6's record holds no data size: a reply echoes the request's data, and
// the service checks it.
EchoOutcome ReadEchoOutcome(IcmpHandle icmp, EchoToken token, std::span<std::uint8_t> replyBuffer) {
  const bool v6 = token == kIpv6Token;
  const DWORD replies =
      v6 ? Icmp6ParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()))
         : IcmpParseReplies(replyBuffer.data(), static_cast<DWORD>(replyBuffer.size()));
  // A completed request whose record says an error parses as no reply.
  const EchoOutcome outcome = v6 ? Outcome6(replyBuffer, icmp->dataBytes) : Outcome4(replyBuffer);
  if (replies == 0 && outcome.kind == EchoOutcome::Kind::kReply) return {};
  return outcome;
}

void CloseIcmp(IcmpHandle icmp) {
  IcmpCloseHandle(icmp->v4);
  if (icmp->v6 != INVALID_HANDLE_VALUE) IcmpCloseHandle(icmp->v6);
  delete icmp;
}

std::uint32_t EchoResolutionUs() { return 1000; }

// The ICMP service sends through the interface that its route chooses: it
// has no way to be told another, nor to mark its requests for routing.
std::optional<OptionRefusal> SetEchoOptions(IcmpHandle icmp, const EchoOptions& options) {
  if (!options.device.empty()) return OptionRefusal{"device", ERROR_NOT_SUPPORTED};
  if (options.mark) return OptionRefusal{"mark", ERROR_NOT_SUPPORTED};
  icmp->options = options;
  return std::nullopt;
}

}  // namespace varnel::platform
