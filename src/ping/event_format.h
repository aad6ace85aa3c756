#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a launcher asked for "events" (extensions.h) says through its pipe
// as each thing happens, before its report: one line per event, text of
// blank-separated fields, the first naming the format's version; several
// lines that come together may share a message.
//
//   EVENT1 sent HOST PROBE AT
//   EVENT1 reply HOST PROBE AT RTT BYTES TTL TOS FROM
//   EVENT1 error HOST PROBE AT TYPE CODE FROM
//   EVENT1 lost HOST PROBE AT WHY
//
// HOST is the host's place on the command line from 0, PROBE the host's
// request from 0, AT the launcher's monotonic clock in microseconds, RTT
// the round-trip time in microseconds, BYTES the data that the reply
// echoed, TTL and TOS those of the reply's IP header ("-" where the system
// does not tell them), FROM the address that the message came from. TYPE
// and CODE are an ICMP error's, or an ICMPv6 one's where FROM is IPv6.
// "lost" says that the request was given up, and WHY: "time-out" (it
// passed), "stopped" (the run was), "family" (the system pings no host of
// its family) or "refused" (the system refused the send, and the launcher
// said why on its standard error); a reader takes an unknown or missing
// WHY as "time-out". A later version changes the first field; fields added at
// the end are left alone by a reader of this one.
namespace varnel {

inline constexpr std::string_view kEventHead = "EVENT1";

struct LauncherEvent {
  enum class Kind : std::uint8_t { kSent, kReply, kError, kLost };
  enum class Why : std::uint8_t { kTimedOut, kStopped, kFamily, kRefused };
  Kind kind = Kind::kSent;
  std::uint16_t host = 0;
  std::uint32_t probe = 0;
  std::uint64_t atUs = 0;
  std::uint64_t roundTripUs = 0;      // kReply
  std::uint32_t bytes = 0;            // kReply
  std::optional<std::uint8_t> ttl{};  // kReply
  std::optional<std::uint8_t> tos{};  // kReply
  std::uint8_t type = 0;              // kError
  std::uint8_t code = 0;              // kError
  std::string from{};                 // kReply and kError
  Why why = Why::kTimedOut;           // kLost

  friend bool operator==(const LauncherEvent&, const LauncherEvent&) = default;
};

std::string EventMessage(const LauncherEvent& event);

// A message may tell several events, one line each, parted by "\n"; it
// stays shorter than a report, which a reader tells from it by its size.
inline constexpr std::size_t kLongestEventsMessage = 1000;

// The events that `message` tells, each line one; nothing when a line is
// no event of this version.
std::optional<std::vector<LauncherEvent>> ReadEventMessages(std::string_view message);

// The event that `message` says, or nothing when it is no event message of
// this version, or a malformed one.
std::optional<LauncherEvent> ReadEventMessage(std::string_view message);

}  // namespace varnel
