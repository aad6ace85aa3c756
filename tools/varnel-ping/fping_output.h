#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_stats.h"
#include "options.h"
#include "platform/resolver.h"

// The lines fping prints, each time in milliseconds with fping's decimals
// (FpingTime). Hosts are named as a terminal shows them (Shown); `width`
// pads them as fping does in the lines of -c, -C and -l.
namespace varnel::ping_tool {

// A time of `microseconds` in milliseconds, as fping writes one: the
// shorter the time, the more decimals ("0.048", "1.95", "40.2", "300"),
// and an exponent from 1,000 s ("1.000e+06").
std::string FpingTime(double microseconds);

// A probe's line, "HOST : [N], B bytes, T ms (AVG avg, L% loss)" or
// "HOST : [N], timed out (AVG avg, L% loss)", where `soFar` holds the
// probes up to this one and B is the reply's `dataBytes` and its 8 bytes
// of ICMP header; with `timestamp` (seconds since the epoch) it begins
// with StampText's stamp.
std::string ProbeLine(const std::string& host, std::size_t width, const HostStats& soFar,
                      std::optional<double> timestamp, std::uint32_t dataBytes = 32,
                      StampFormat format = StampFormat::kSeconds);

// The system's reason among `launcherErrors` for refusing the launcher's
// wire setting `setting` ("device", "source", "mark"), or nothing.
std::optional<std::string> WireRefusalReason(const std::string& launcherErrors,
                                             std::string_view setting);

// What fping since 5.2 says where the system refuses its -k for want of
// privilege, before it pings unmarked: a line for each of its sockets.
inline constexpr const char* kFpingMarkNotPermitted =
    "fwmark ipv4: Operation not permitted\nfwmark ipv6: Operation not permitted\n";

// What fping says where the system refuses its -I or -S, for the
// launcher's diagnostic of that refusal among `launcherErrors`; nothing
// for any other. `name` begins fping's line for -S, as fping's does.
std::optional<std::string> FpingWireRefusal(const std::string& launcherErrors,
                                            const std::string& name);

// -D's stamp of `seconds` since the epoch, as fping writes it: "[S.SSSSS] ",
// or in local time as --timestamp-format says.
std::string StampText(double seconds, StampFormat format);

// -c and -l: "HOST : xmt/rcv/%loss = S/R/L%, min/avg/max = MIN/AVG/MAX";
// with -o ", outage(ms) = N" after the loss, N the probes lost times
// `outagePeriodMs`.
std::string CountSummary(const std::string& host, std::size_t width, const HostStats& stats,
                         std::optional<double> outagePeriodMs = std::nullopt);

// Why a name gave no address, in the words fping prints (the system
// resolver's, glibc's gai_strerror).
std::string LookupFailureWords(platform::LookupFailure failure);

// -x: whether at least `required` hosts answered, in fping's words.
std::string ReachableLine(std::uint32_t required, std::size_t reachable);

// -C: "HOST : T T - T", each probe's time, "-" for none.
std::string ProbesSummary(const std::string& host, std::size_t width, const HostStats& stats);

// One host's line of a single round: "HOST is alive", "HOST is unreachable";
// only the name with -a and -u; with `elapsed` an alive host's time follows
// in parentheses.
std::string AliveLine(const std::string& host, const HostStats& stats, Show show, bool elapsed);

// An ICMP error about a request to `host`, from `from`, as fping says one:
// "ICMP Host Unreachable from 10.0.0.1 for ICMP Echo sent to 10.0.0.9";
// an ICMPv6 error in the words of the ICMP error that means the same.
std::string IcmpErrorLine(bool ipv6, std::uint8_t type, std::uint8_t code, const std::string& from,
                          const std::string& host);

// What -s counts over the whole run.
struct Totals {
  std::size_t targets = 0;  // hosts that resolved
  std::size_t alive = 0;
  std::size_t unknown = 0;  // hosts that did not resolve
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t otherIcmp = 0;            // ICMP errors about the run's requests
  std::uint64_t refused = 0;              // sends the system refused: sent, but no timeout
  std::optional<std::uint32_t> min, max;  // µs, as HostStats
  std::uint64_t sum = 0;
  double elapsedSeconds = 0;
  void Add(const HostStats& stats);
};

// -s: the statistics block, from its blank line to its blank line.
std::string StatsBlock(const Totals& totals);

}  // namespace varnel::ping_tool
