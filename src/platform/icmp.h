#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error_text.h"
#include "platform/event.h"
#include "platform/ip_address.h"

namespace varnel::platform {

// The ICMP echo service. Windows runs its requests in the background; Linux
// has no background for them, and its backend serves them only inside the
// seam's waits (PauseUntil, WaitForAll, WaitForAny, TakeSignal): a core that sends must
// wait through those calls for its requests to make progress. Each backend
// defines what the handle points to.
struct IcmpService;
using IcmpHandle = IcmpService*;

// Opens the ICMP echo service: null on failure, with the reason in `error`.
IcmpHandle OpenIcmp(ErrorCode& error);

enum class SendState {
  kPending,  // under way: the service signals the event once it completes
  kDone,     // completed within the call
  kFailed,   // refused at once; the event is never signalled
  // This system pings no host of the destination's family (Windows without
  // ICMPv6 echo, Linux without IPv6); the event is never signalled.
  kFamilyNotPinged,
};

// Names one request of a service, as SendEcho gave it, for ReadEchoOutcome.
using EchoToken = std::uint32_t;

struct SendResult {
  SendState state = SendState::kFailed;
  ErrorCode error = 0;  // why, when kFailed: the failed call's own code, never 0
  EchoToken token = 0;  // when kPending or kDone
};

// Starts one echo request that runs in the background: on completion the
// service fills `replyBuffer` and signals `event`. The request data and the
// reply buffer stay in place until the service is closed.
SendResult SendEcho(IcmpHandle icmp, EventHandle event, const IpAddress& destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                    std::uint32_t timeoutMs);

// What the first message for a completed request said.
struct EchoOutcome {
  enum class Kind : std::uint8_t {
    kNone,   // nothing came: the time-out passed, or the request failed
    kReply,  // its echo reply
    kError,  // an ICMP or ICMPv6 error about it: `type` and `code` say which
  };
  Kind kind = Kind::kNone;
  std::uint64_t roundTripUs = 0;    // kReply
  std::uint32_t bytes = 0;          // kReply: the data it echoed
  std::optional<std::uint8_t> ttl;  // kReply, where the system tells it
  std::optional<std::uint8_t> tos;  // kReply, where the system tells it
  std::uint8_t type = 0, code = 0;  // kError
  std::optional<IpAddress> from;    // who sent it, where the system tells it
};

// What became of the completed request `token`, whose reply buffer is
// `replyBuffer`; read once, after which the service may forget it.
EchoOutcome ReadEchoOutcome(IcmpHandle icmp, EchoToken token, std::span<std::uint8_t> replyBuffer);

void CloseIcmp(IcmpHandle icmp);

// How the service's requests go out from the next send on; unset, as the
// system sends them.
struct EchoOptions {
  std::optional<std::uint8_t> ttl;  // IPv4 time to live, IPv6 hop limit
  std::optional<std::uint8_t> tos;  // IPv4 type of service, IPv6 traffic class
  bool dontFragment = false;
  std::optional<IpAddress> source;    // the requests of its family leave from it
  std::string device;                 // an interface's name: requests leave through it
  std::optional<std::uint32_t> mark;  // the routing mark of the requests (Linux)
};

// What the system refused of EchoOptions: the setting's name ("ttl",
// "tos", "df", "source", "device", "mark") and the system's reason.
struct OptionRefusal {
  std::string_view setting;
  ErrorCode error = 0;
};

// Applies `options` to the service, before its first send; nothing when
// the system took them all.
std::optional<OptionRefusal> SetEchoOptions(IcmpHandle icmp, const EchoOptions& options);

// The microseconds that this system's round-trip times are whole multiples
// of: Windows measures whole milliseconds.
std::uint32_t EchoResolutionUs();

}  // namespace varnel::platform
