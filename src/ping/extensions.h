#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ping/probe_schedule.h"
#include "ping/wire_settings.h"

// What a caller may ask of the launcher beyond the original protocol, and
// how the launcher says what it took. A caller of the original protocol
// never sets kExtensionsVariable, and gets the original launcher: IPv4
// only, whole milliseconds, one message, the original requests.
//
// A caller that asks sets kExtensionsVariable in the launcher's environment
// to words separated by blanks; words that a launcher does not know it
// leaves alone. Before its report, the launcher then sends one message of
// its own, whatever it took: kTakenHead and the words it took, and
// "resolution=N", the microseconds that its system's times are whole
// multiples of.
//
// - "us": each slot holds the round-trip time in microseconds (up to
//   kLongestSlotTime, about 71 minutes; a longer one holds that).
// - "ipv6": a host resolves to the first address of either family that the
//   resolver gives, and an IPv6 host is pinged with ICMPv6 echo; where the
//   system cannot, its slot holds kFamilyNotPinged, never kNoReply.
// - "handover": the caller serves its pipe from the launcher's start and may
//   stop the run early (stop_request.h); the launcher then connects as it
//   starts and, stopped, reports what it has by then. Without it a
//   launcher connects after its run, as the original one did, and a stop
//   signal ends it with the system's default action, without a report.
// - "events": the launcher opens its pipe as its run begins and says each
//   request's send, reply, ICMP error and end as it comes (event_format.h),
//   before its report.
// - "stop=N" (Windows): N is the value of an event handle that the launcher
//   inherited from its caller; once the caller sets it, the run ends early
//   and reports what it has, as a stopped hand-over does on Linux.
// - the schedule (probe_schedule.h), with "events": "interval=US" between
//   sends, "rounds=N" (0: until stopped), "period=US" between a host's
//   rounds, "retries=N" and "backoff=PERMILLE" (1000 to 5000) with one
//   round, "first=US" when the first send is due on the launcher's
//   monotonic clock. A run of one launcher then sends the whole schedule,
//   says each request as its events, and reports each host's last reply.
// - the wire settings (wire_settings.h): "size=N", "tos=N", "ttl=N", "df",
//   "random", "source=ADDRESS", "device=NAME", "mark=N" (from 1; Linux's
//   routing mark, which needs CAP_NET_ADMIN). A setting that the system
//   refuses fails the run before anything is sent, with a diagnostic.
namespace varnel {

inline constexpr std::string_view kExtensionsVariable = "VARNEL_LAUNCH_EXTENSIONS";
inline constexpr std::string_view kTakenHead = "TAKEN";

inline constexpr std::uint32_t kFamilyNotPinged = 0xFFFFFFFE;
inline constexpr std::uint32_t kLongestSlotTime = 0xFFFFFFFD;

// The bounds of the schedule's words: a hundred years, fping's most retries
// and back-off.
inline constexpr std::uint64_t kLongestScheduleUs = 100ull * 365 * 24 * 3600 * 1'000'000;
inline constexpr std::uint32_t kMostRetries = 1000;
inline constexpr std::uint32_t kMostBackoffPermille = 5000;

struct Extensions {
  bool microseconds = false;
  bool ipv6 = false;
  bool handOver = false;
  bool events = false;
  std::optional<std::uint32_t> stopEvent{};  // the handle's value
  std::optional<ScheduleSettings> schedule{};
  WireSettings wire;
  std::uint32_t resolutionUs = 1000;  // what the launcher said, in its message
  bool asked = false;                 // the variable held a word, known or not
};

// The extensions that the variable's value asks for.
Extensions ReadExtensions(std::string_view asked);

// The words that ask for `wanted`, as the variable's value.
std::string ExtensionWords(const Extensions& wanted);

// The launcher's message that says what it took.
std::string TakenMessage(const Extensions& taken, std::uint32_t resolutionUs);

// What a message from the launcher says it took, or nothing when it is no
// such message.
std::optional<Extensions> ReadTakenMessage(std::string_view message);

}  // namespace varnel
