/*
 * Checks a ping's arguments, resolves the host names once and hands the addresses found to
 * SweepInLanes, then puts each round's results back into the caller's host order before the sink
 * sees them. Ping and both forms of PingRounds go through Pinged: Ping keeps the first round
 * handed to it and asks for no more, while PingRounds passes rounds on to the caller's sink. The
 * list of host indexes made in Pinged ties the addresses sent to the caller's hosts, for results
 * and events alike.
 */
#include "varnel/ping_call.h"

#include <algorithm>
#include <string_view>

#include "command_line_room.h"
#include "lanes.h"
#include "launcher_process.h"
#include "ping_command_line.h"
#include "pinged.h"
#include "resolve_hosts.h"
#include "stop_list.h"

namespace varnel::caller {

// Both pairs are defined apart, and the build stops here if either drifts.
static_assert(kNoReply == varnel::kNoReply);
static_assert(kLauncherInterval == std::chrono::microseconds(kSendSpacingUs));

namespace {

// A limit beyond what the clock can hold is no limit.
std::chrono::steady_clock::time_point Deadline(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  // `room` is rounded down to whole milliseconds, so a limit below it can be added to `now`
  // without overflow. Returning max() stands for waiting without end.
  if (!limit || *limit >= room) return Clock::time_point::max();
  return now + *limit;
}

}  // namespace

namespace {

// The fields before the hosts at their longest: the widest time-out and a
// pipe path as long as a Unix socket's may be (a Windows pipe name is
// shorter).
std::size_t FieldsBeforeHosts() {
  constexpr std::size_t kLongestPipename = 108;
  // The text is 18 characters, so with 108 for the path some 126 are set aside before the first
  // host.
  return CommandLineUnits("ICMP|-2147483648||") + kLongestPipename;
}

}  // namespace

std::size_t HostsPerRun(std::span<const std::string> hosts, const std::string& launcher) {
  std::size_t used = FieldsBeforeHosts();
  const std::size_t room = CommandLineRoom(launcher);
  std::size_t count = 0;
  while (count < std::min(hosts.size(), kMaxHosts)) {
    // The 1 is for the "|" after each host. With 126 used and a room of 150, hosts of 9 characters
    // bring it to 136, 146 and 156, so two fit.
    used += CommandLineUnits(hosts[count]) + 1;
    // The first host is counted even when it is too long, so a caller that steps through the hosts
    // by this count always moves on; only an empty list gives 0.
    if (used > room && count > 0) break;
    ++count;
  }
  return count;
}

const char* StatusName(Status status) {
  // In the order of Status.
  static constexpr const char* kNames[] = {"VARNEL_OK",
                                           "VARNEL_E_ARGUMENT",
                                           "VARNEL_E_NO_LAUNCHER",
                                           "VARNEL_E_CANNOT_START",
                                           "VARNEL_E_ICMP_REFUSED",
                                           "VARNEL_E_NO_REPORT",
                                           "VARNEL_E_LIMIT",
                                           "VARNEL_E_LAUNCHER_FAILED",
                                           "VARNEL_E_STOPPED",
                                           "VARNEL_E_NO_DESCRIPTORS"};
  const auto index = static_cast<std::size_t>(status);
  // A status added without a name at the same place in the table comes out as unknown rather than
  // reading past the end.
  return index < std::size(kNames) ? kNames[index] : "VARNEL_E_UNKNOWN";
}

Extensions Asked(const WireSettings& wire) {
  Extensions asked;
  // These three are asked for whatever the settings; events only where this system's launchers
  // tell them. The schedule is left at its default here.
  asked.microseconds = asked.ipv6 = asked.handOver = true;
  asked.events = LaunchersTellEvents();
  asked.wire.size = wire.dataBytes;
  asked.wire.randomData = wire.randomData;
  asked.wire.tos = wire.typeOfService;
  asked.wire.ttl = wire.timeToLive;
  asked.wire.dontFragment = wire.dontFragment;
  asked.wire.source = wire.source;
  asked.wire.device = wire.device;
  asked.wire.mark = wire.mark;
  return asked;
}

std::string AskedExtensions(const WireSettings& wire) {
  // The variable has the form "name=words", the same as LauncherRun::Start builds from the
  // extensions it is given.
  return std::string(kExtensionsVariable) + "=" + ExtensionWords(Asked(wire));
}

namespace {

PingResult Failed(PingResult result, Status status) {
  result.status = status;
  return result;
}

// Why `hosts` cannot make a ping, before anything is sent: each must fit a
// field of the command line and one command line.
std::optional<std::string> ArgumentError(const std::string& launcher,
                                         std::span<const std::string> hosts, std::int32_t timeoutMs,
                                         std::chrono::milliseconds interval) {
  if (timeoutMs < 0) return "the time-out must not be negative";
  if (interval < kShortestInterval || interval > kLongestInterval) {
    return "the interval must be from 1 ms to 60000 ms";
  }
  if (hosts.empty()) return "no host given";
  for (const std::string& host : hosts) {
    if (auto hostError = HostError(host)) return hostError;
    // Each host is measured alone behind the longest possible fields. HostsPerRun takes a first
    // host of any length, so one that fits no command line has to be refused here.
    const std::size_t units = FieldsBeforeHosts() + CommandLineUnits(host) + 1;
    if (units > CommandLineRoom(launcher)) {
      return "a host does not fit one command line: " + std::to_string(units) +
             " characters of at most " + std::to_string(CommandLineRoom(launcher));
    }
  }
  return std::nullopt;
}

}  // namespace

void AddProbes(PingResult& round) {
  const std::size_t count = round.hostStates.size();
  // Assigning afresh drops what the round held before, so a second call does not count a probe
  // twice.
  round.statistics.assign(count, {});
  round.probes.assign(count, {});
  for (std::size_t k = 0; k < count; ++k) {
    const HostState state = round.hostStates[k];
    // A host that did not resolve was sent nothing, so it keeps empty statistics and no probe.
    // States of answered, no reply and unresolved give one time, one empty entry and no entry.
    if (state != HostState::kAnswered && state != HostState::kNoReply) continue;
    const auto time =
        state == HostState::kAnswered ? std::optional(round.roundTrips[k]) : std::nullopt;
    round.statistics[k].Add(time);
    round.probes[k].push_back(time);
  }
}

namespace {

template <typename T>
std::vector<T> Placed(std::vector<T>& sent, const std::vector<std::size_t>& pinged,
                      std::size_t count, T absent) {
  std::vector<T> placed(count, std::move(absent));
  // With `pinged` {0, 3} and a count of 4, the two results land at 0 and 3, and 1 and 2 keep
  // `absent`. `sent` must have an entry for each index in `pinged`.
  for (std::size_t k = 0; k < pinged.size(); ++k) placed[pinged[k]] = std::move(sent[k]);
  return placed;
}

// The hosts' results put back in their order: those that did not resolve
// were never sent.
PingResult Spread(PingResult sent, const std::vector<std::size_t>& pinged,
                  const std::vector<std::string>& addresses, std::size_t count) {
  // A result without host states has nothing to put in order, and goes on with its status and
  // error as they are.
  if (sent.hostStates.empty()) return sent;
  sent.addresses.assign(count, {});
  // The addresses are copied, not moved, because the same list serves every later round.
  for (std::size_t k = 0; k < pinged.size(); ++k) sent.addresses[pinged[k]] = addresses[k];
  sent.roundTripTimes = Placed(sent.roundTripTimes, pinged, count, kNoReply);
  sent.roundTrips = Placed(sent.roundTrips, pinged, count, {});
  sent.hostStates = Placed(sent.hostStates, pinged, count, HostState::kUnresolved);
  sent.sentAt = Placed(sent.sentAt, pinged, count, {});
  sent.icmpErrors = Placed(sent.icmpErrors, pinged, count, {});
  return sent;
}

}  // namespace

PingResult Pinged(const std::string& launcher, std::span<const std::string> hosts,
                  std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                  LauncherErrors errors, std::chrono::milliseconds interval, const Rounds& rounds,
                  const RoundSink& sink, const EventSink& events, AddressFamily family,
                  const WireSettings& wire, std::stop_token stop) {
  PingResult result;
  if (auto error = ArgumentError(launcher, hosts, timeoutMs, interval)) {
    result.error = std::move(*error);
    return Failed(std::move(result), Status::kBadArgument);
  }
  if (launcher.empty()) {
    result.error = "no varnel-launch found: set VARNEL_LAUNCH to its path";
    return Failed(std::move(result), Status::kNoLauncher);
  }
  // Taken before the lookups, so that a stop made while names resolve still shows as a changed
  // count when a launcher is started.
  const unsigned stops = StopCount();
  // One deadline covers the lookups and the sweep together, so slow names leave less time for the
  // pings.
  const auto deadline = Deadline(limit);
  const Lookups lookups = ResolveHosts(hosts, deadline, stops);
  if (lookups.outcome == Lookups::Outcome::kLate) {
    result.error = "the names did not resolve within the limit";
    return Failed(std::move(result), Status::kLimitPassed);
  }
  // ResolveHosts is not given the stop token, so a request made through it meanwhile is looked for
  // here.
  if (lookups.outcome == Lookups::Outcome::kStopped || stop.stop_requested()) {
    result.error = "the ping was stopped";
    return Failed(std::move(result), Status::kStopped);
  }
  std::vector<std::size_t> pinged;
  std::vector<std::string> addresses;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    // A host without an address to choose is left out of the sweep, and Spread later reports it as
    // unresolved.
    const auto address = Chosen(lookups.resolutions[k], family);
    if (!address) continue;
    pinged.push_back(k);
    addresses.push_back(AddressText(*address));
  }
  // Both lambdas refer to locals of this call, so they must not be used once it has returned.
  const RoundTaker spread = [&](std::uint64_t round, PingResult result) {
    return sink(round, Spread(std::move(result), pinged, addresses, hosts.size()));
  };
  EventSink placed;
  // Without a caller's sink `placed` stays empty, and the sweep is handed an empty function rather
  // than one that would call nothing.
  if (events) {
    placed = [&](const PingEvent& heard) {
      PingEvent event = heard;
      // The sweep counts hosts among the addresses sent: with `pinged` {0, 3}, its host 1 is the
      // caller's host 3.
      event.host = pinged[heard.host];
      events(event);
    };
  }
  if (addresses.empty()) {
    // Nothing to send: each round is the lookups' alone, every host
    // unresolved.
    PingResult none;
    none.status = Status::kSuccess;
    none.delivered = true;
    none.hostStates.assign(hosts.size(), HostState::kUnresolved);
    none.roundTripTimes.assign(hosts.size(), kNoReply);
    none.roundTrips.assign(hosts.size(), {});
    none.sentAt.assign(hosts.size(), {});
    none.addresses.assign(hosts.size(), {});
    none.icmpErrors.assign(hosts.size(), {});
    // A count of 0 still hands over one round. The rounds follow one another at once, without
    // waiting for the period, until the sink returns false.
    for (std::uint64_t round = 0; round < std::max<std::uint64_t>(rounds.count, 1); ++round) {
      if (!sink(round, none)) break;
    }
    return none;
  }
  const Sweep sweep{launcher, addresses, timeoutMs,   interval, rounds,
                    deadline, errors,    Asked(wire), stops,    std::move(stop)};
  return SweepInLanes(sweep, spread, placed);
}

std::optional<std::string> RoundsError(const Rounds& rounds) {
  // Rounds are timed on the steady clock, in nanoseconds from about the
  // machine's start: a period much longer would overflow it, and start
  // every round at once.
  constexpr auto kLongestPeriod = std::chrono::hours(24 * 365 * 100);
  // A hundred years is 876,000 hours, about 3.2e18 ns, which leaves room below the 9.2e18 that a
  // signed 64-bit count can hold.
  if (rounds.period < rounds.period.zero() || rounds.period > kLongestPeriod) {
    return "the period must be from 0 to 100 years";
  }
  // The back-off test is written as a negated range so that a NaN, which fails every comparison,
  // is refused too.
  if (rounds.retries > kMostRetries || !(rounds.backoff >= 1.0 && rounds.backoff <= 5.0)) {
    return "the retries must be at most " + std::to_string(kMostRetries) +
           ", the back-off from 1 to 5";
  }
  return std::nullopt;
}

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors, std::chrono::milliseconds interval, AddressFamily family,
                const WireSettings& wire, std::stop_token stop) {
  std::optional<PingResult> handed;
  PingResult ended = Pinged(
      launcher, hosts, timeoutMs, limit, errors, interval, Rounds{},
      [&](std::uint64_t, const PingResult& result) {
        handed = result;
        // False asks for no further round, so one result is all that is kept.
        return false;
      },
      {}, family, wire, std::move(stop));
  // A sweep that ended as stopped may still have handed over its round, which is then returned
  // with its own status. Any other failure wins over a round already handed.
  if (!handed || (ended.status != Status::kSuccess && ended.status != Status::kStopped)) {
    return ended;
  }
  AddProbes(*handed);
  // The move is spelled out because *handed is not itself a local variable, and would otherwise be
  // copied.
  return std::move(*handed);
}

PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      LauncherErrors errors, std::chrono::milliseconds interval,
                      AddressFamily family, const WireSettings& wire, std::stop_token stop) {
  // The empty EventSink says that no events are wanted, and picks the overload below.
  return PingRounds(launcher, hosts, timeoutMs, rounds, sink, EventSink(), errors, interval, family,
                    wire, std::move(stop));
}

PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      const EventSink& events, LauncherErrors errors,
                      std::chrono::milliseconds interval, AddressFamily family,
                      const WireSettings& wire, std::stop_token stop) {
  // The rounds are checked before the hosts, so when both are wrong the error speaks of the
  // rounds.
  if (auto error = RoundsError(rounds)) {
    PingResult refused;
    refused.error = std::move(*error);
    return Failed(std::move(refused), Status::kBadArgument);
  }
  // No limit is passed, so the deadline is time_point::max() and the lookups and launchers have no
  // time bound from here.
  return Pinged(launcher, hosts, timeoutMs, std::nullopt, errors, interval, rounds, sink, events,
                family, wire, std::move(stop));
}

}  // namespace varnel::caller
