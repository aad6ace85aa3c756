#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varnel/ping_call.h"

namespace varnel::ping_tool {

// Exit status, as fping gives it.
inline constexpr int kAllAnswered = 0;
inline constexpr int kSomeSilent = 1;
inline constexpr int kNotFound = 2;  // a host's name did not resolve, as fping says
inline constexpr int kWrongCall = 3;
inline constexpr int kRunFailed = 4;

enum class Show { kAll, kAlive, kUnreachable };

// How -D stamps a line: seconds since the epoch, or --timestamp-format's
// local times.
enum class StampFormat { kSeconds, kCtime, kIso, kRfc3339 };

inline constexpr std::uint32_t kMaxRounds = 100000;

// What a call leaves unsaid. Called as fping (a link of that name, as the
// clients of fping are pointed at another program), varnel-ping takes fping
// 5.2's defaults; called by its own name, its own.
struct Defaults {
  std::int32_t timeoutMs;
  std::uint32_t retries;
  bool fpingOutput;           // fping's lines without any option, not the table
  bool timeoutFollowsPeriod;  // with rounds, the time-out is the period, up to 2000 ms
  bool ipv6Only;              // fping6, as Debian links it: fping -6
  std::uint16_t dataBytes;    // each request's data: the launcher's 32, fping's 56
  const char* name;           // what its messages begin with
  int wrongCall;              // the exit status of a refused command line: fping's is 1
  bool countsOverrideShow;    // -c and -C print as without -a or -u (fping since 5.2)
};
inline constexpr Defaults kVarnelPingDefaults{1000,          0, false, false, false, 32,
                                              "varnel-ping", 3, false};
inline constexpr Defaults kFpingDefaults{500, 3, true, true, false, 56, "fping", 1, true};
inline constexpr Defaults kFping6Defaults{500, 3, true, true, true, 56, "fping6", 1, true};

// The defaults of the program started as `argv0`, whatever folder it names.
const Defaults& DefaultsFor(const std::string& argv0);

struct Options {
  std::int32_t timeoutMs = 1000;
  bool timeoutGiven = false;  // -t, which the period does not override
  std::string launcher;       // empty: DefaultLauncher()
  bool json = false;
  bool help = false;
  bool version = false;
  Show show = Show::kAll;
  bool quiet = false;  // -q: no line per probe or per host, no ICMP errors; -a and -u still list
  std::uint32_t count = 0;   // -c: rounds, a line per probe and a summary per host
  std::uint32_t probes = 0;  // -C: rounds, a line per probe and each probe's time per host
  bool loop = false;         // -l: rounds until interrupted, as -c
  std::uint64_t periodUs = 1'000'000;  // -p: from the start of one round to the next
  std::uint32_t intervalMs = 10;       // -i: between any two sends
  std::uint32_t retries = 0;           // -r: unanswered hosts tried again, in a single round
  double backoff = 1.5;                // -B: each retry's time-out, that many times the one before
  bool stats = false;                  // -s
  bool timestamps = false;             // -D
  StampFormat stampFormat = StampFormat::kSeconds;  // --timestamp-format
  bool elapsed = false;                             // -e
  bool generate = false;                            // -g: the hosts are a range
  bool byAddress = false;                           // -A: hosts named by the address pinged
  bool byName = false;                              // -n: an address given, named by the system
  bool reverseAll = false;                          // -d: every host named by the system
  bool outage = false;                              // -o: the outage time in the summaries
  bool netdata = false;                             // -N: netdata's lines for -Q's reports
  std::uint32_t reachable = 0;                      // -x: whether this many hosts answered
  bool fastReachable = false;                       // -X: and no retry once they have
  std::uint32_t summaryEverySeconds = 0;            // -Q: a report every so often, and -q
  bool summaryCumulative = false;                   // -Q SECS,cumulative: since the start
  bool fpingOutput = false;          // fping's lines whatever the options (called as fping)
  const char* name = "varnel-ping";  // the name it answers to (Defaults::name)
  bool ipv4Only = false;             // -4
  bool ipv6Only = false;             // -6
  bool allAddresses = false;         // -m: every address of each name
  // -b, -R, -O, -H, -M, -S, -I: how the requests go out.
  caller::WireSettings wire;
  std::optional<std::string> hostsFile;  // "-": standard input
  std::vector<std::string> hosts;

  // Which address of each host is pinged: without -4 or -6 the first that
  // the resolver gives, as fping does.
  caller::AddressFamily family() const {
    return ipv4Only   ? caller::AddressFamily::kIpv4
           : ipv6Only ? caller::AddressFamily::kIpv6
                      : caller::AddressFamily::kAny;
  }
  // How many rounds: 0 for as many as run until an interrupt (-l).
  std::uint32_t rounds() const { return loop ? 0 : count ? count : probes ? probes : 1; }
  // A line per probe and a summary per host, rather than one result per host.
  bool counting() const { return count > 0 || probes > 0 || loop; }
  // fping's output rather than the table, which any of fping's output
  // options chooses, and -g, which only fping has.
  bool fpingForm() const {
    return fpingOutput || show != Show::kAll || quiet || counting() || stats || timestamps ||
           elapsed || generate || byAddress || byName || reverseAll || reachable > 0;
  }
};

// Why a command line was refused: in this program's words, and as fping
// says it, where its callers read it.
struct Refusal {
  enum class AsFping {
    kSeeUsage,  // its line, then the line that points to the usage
    kLine,      // its line alone
    kUsage,     // the usage, on standard error
  };
  std::string why;
  AsFping asFping = AsFping::kSeeUsage;
  std::string fpingLine;  // fping's words, where they differ from `why`
};

// Reads the arguments after the program name; nothing, with `refusal` set,
// when they make no valid call.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, Refusal& refusal,
                                    const Defaults& defaults = kVarnelPingDefaults);
// The same, with the refusal's words in `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error,
                                    const Defaults& defaults = kVarnelPingDefaults);

extern const char kUsage[];

}  // namespace varnel::ping_tool
