#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

#include "address_range.h"
#include "every_address.h"
#include "fping_output.h"
#include "fping_usage.h"
#include "heard_replies.h"
#include "hosts_file.h"
#include "icmp_fix.h"
#include "interrupt.h"
#include "interval_output.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "ping/report_format.h"
#include "ping_command_line.h"
#include "platform/resolver.h"
#include "resolve_hosts.h"
#include "run_output.h"
#include "session.h"
#include "stop_list.h"
#include "terminal.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

// The hosts named on the command line (or the range they give, with -g),
// then those of the hosts file.
// A refused command line in the words of the program it was called as:
// varnel-ping's own, or fping's as its callers read them (its line, with
// the pointer to its usage or without, or the usage itself).
std::string Refused(const Defaults& defaults, const Refusal& refusal) {
  const std::string name = defaults.name;
  if (defaults.wrongCall == kWrongCall) return name + ": " + refusal.why + " (see --help)\n";
  const std::string& line = refusal.fpingLine.empty() ? refusal.why : refusal.fpingLine;
  switch (refusal.asFping) {
    case Refusal::AsFping::kUsage:
      return FpingUsage(name);
    case Refusal::AsFping::kLine:
      return name + ": " + line + "\n";
    case Refusal::AsFping::kSeeUsage:
      break;
  }
  return name + ": " + line + "\nsee '" + name + " -h' for usage information\n";
}

// The hosts of -g or -f added to those given; nothing, or the exit status
// of a call that cannot go on: a wrong call, or called as fping a file
// that cannot be opened (4, as fping: the run failed, where a script reads
// 1 as a host down).
std::optional<int> CollectHosts(Options& options, const Defaults& defaults, std::FILE* err) {
  if (options.generate) {
    std::string error, fpingLine;
    auto range = AddressRange(options.hosts, error, &fpingLine);
    if (range) {
      options.hosts = std::move(*range);
      return std::nullopt;
    }
    if (defaults.wrongCall == kWrongCall) {
      std::fprintf(err, "%s: %s\n", options.name, error.c_str());
    } else {
      const auto form = fpingLine.empty() ? Refusal::AsFping::kUsage : Refusal::AsFping::kLine;
      std::fputs(Refused(defaults, Refusal{error, form, fpingLine}).c_str(), err);
    }
    return defaults.wrongCall;
  }
  if (!options.hostsFile) return std::nullopt;
  std::FILE* file = stdin;
  if (*options.hostsFile != "-") {
    file = std::fopen(options.hostsFile->c_str(), "r");
    if (!file) {
      // fping's words, for the scripts that read them.
      if (options.fpingOutput) {
        std::fprintf(err, "%s: fopen : %s\n", options.name, std::strerror(errno));
      } else {
        std::fprintf(err, "%s: cannot read %s: %s\n", options.name, options.hostsFile->c_str(),
                     std::strerror(errno));
      }
      return defaults.wrongCall == kWrongCall ? kWrongCall : kRunFailed;
    }
  }
  for (std::string& host : ReadHosts(file)) options.hosts.push_back(std::move(host));
  if (file != stdin) std::fclose(file);
  if (options.hosts.empty()) std::fprintf(err, "%s: no host given\n", options.name);
  return options.hosts.empty() ? std::optional(defaults.wrongCall) : std::nullopt;
}

// Why a host without an address of the family asked cannot be pinged: in
// the resolver's words, as fping says it, where it has one of the other;
// where it has none, called as fping in fping's words, else in our own.
std::string UnresolvedReason(const platform::Resolution& lookup, bool asFping) {
  if (lookup.ipv4 || lookup.ipv6) return "Address family for hostname not supported";
  return asFping ? LookupFailureWords(lookup.failure) : "cannot resolve";
}

// A host's time in microseconds as HostStats takes it, kNoReply for none.
std::uint32_t Microseconds(const caller::PingResult& result, std::size_t k) {
  if (result.hostStates[k] != caller::HostState::kAnswered) return caller::kNoReply;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(result.roundTrips[k].count(), caller::kNoReply - 1));
}

// Looks each host up once, before the first round, as fping does: a host
// that has no address of the family asked, or whose name the launcher's
// command line cannot carry, is said once and never pinged. False when
// interrupted.
bool ResolveAll(Session& run) {
  const std::vector<std::string>& hosts = run.options.hosts;
  std::vector<std::string> usable;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const bool lookUp = !caller::HostError(hosts[k]) && !(k < run.pinned.size() && run.pinned[k]);
    usable.push_back(lookUp ? hosts[k] : "");
  }
  const caller::Lookups lookups = caller::ResolveHosts(
      usable, std::chrono::steady_clock::time_point::max(), caller::StopCount());
  if (lookups.outcome != caller::Lookups::Outcome::kDone) return false;
  run.addresses.resize(hosts.size());
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const platform::Resolution& lookup = lookups.resolutions[k];
    if (k < run.pinned.size() && run.pinned[k]) {
      run.addresses[k] = caller::AddressText(*run.pinned[k]);
      run.ips[k] = *run.pinned[k];
      continue;
    }
    const auto address = caller::Chosen(lookup, run.options.family());
    if (address && !usable[k].empty()) {
      run.addresses[k] = caller::AddressText(*address);
      run.ips[k] = *address;
      continue;
    }
    run.unresolved[k] = true;
    // fping's -q keeps it to itself.
    const bool asFping = run.options.fpingOutput;
    if (asFping && run.options.quiet) continue;
    std::fprintf(run.err, "%s: %s\n", Shown(hosts[k]).c_str(),
                 UnresolvedReason(lookup, asFping).c_str());
  }
  return true;
}

// The launcher's lines, said in fping's words: a failed send is named by
// its host where the failures can be told apart (one for each host without
// a reply: the launcher sends in order), else said once per reason. Lines
// of any other kind pass as they are.
void SayWhy(Session& run, const std::vector<std::size_t>& pinged,
            const caller::PingResult& result) {
  const std::string sendFailed =
      std::string(kDiagnosticHead).append(kIcmpSendCall).append(kFailedWith);
  std::vector<std::string> reasons;
  const std::string_view said = result.launcherErrors;
  for (std::size_t at = 0, end; at < said.size(); at = end + 1) {
    end = std::min(said.find('\n', at), said.size());
    std::string line(said.substr(at, end - at));
    while (!line.empty() && (line.back() == '\r' || line.back() == '.')) line.pop_back();
    if (line.empty()) continue;
    if (line.starts_with(sendFailed)) {
      reasons.push_back(line.substr(sendFailed.size()));
    } else {
      std::fprintf(run.err, "%s\n", line.c_str());
    }
  }
  std::vector<std::size_t> silent;
  for (std::size_t k = 0; k < pinged.size(); ++k) {
    if (result.hostStates[k] == caller::HostState::kNoReply) silent.push_back(pinged[k]);
    if (result.hostStates[k] == caller::HostState::kFamilyNotPinged &&
        run.saidHosts.insert(pinged[k]).second) {
      std::fprintf(run.err, "%s: IPv6 is not pinged on this system\n",
                   Shown(run.options.hosts[pinged[k]]).c_str());
    }
  }
  // fping says nothing of them with -q, -a or -u, nor with -c, -C or -l.
  const bool shown = !run.options.quiet && run.options.show == Show::kAll;
  const bool named = reasons.size() == run.refusedInOrder.size();
  for (std::size_t k = 0; k < reasons.size() && shown && !run.options.counting(); ++k) {
    if (named || reasons.size() == silent.size()) {
      const std::size_t host = named ? run.refusedInOrder[k] : silent[k];
      if (!run.saidHosts.insert(host).second) continue;
      std::fprintf(run.err, "%s: error while sending ping: %s\n",
                   Shown(run.options.hosts[host]).c_str(), reasons[k].c_str());
    } else if (run.saidReasons.insert(reasons[k]).second) {
      std::fprintf(run.err, "%s: error while sending ping: %s\n", run.options.name,
                   reasons[k].c_str());
    }
  }
}

// A moment of the steady clock as fping stamps a line: seconds since the
// epoch.
double WallStamp(Clock::time_point at) {
  using namespace std::chrono;
  const auto wallOffset = duration<double>(system_clock::now().time_since_epoch()) -
                          duration<double>(Clock::now().time_since_epoch());
  return (duration<double>(at.time_since_epoch()) + wallOffset).count();
}

// When each host's reply came (its send and its round-trip time), or its
// time-out passed, as fping stamps a probe's line: seconds since the epoch.
std::vector<double> Stamps(const Session& run, const std::vector<std::size_t>& pinged,
                           const caller::PingResult& result) {
  using namespace std::chrono;
  std::vector<double> stamps;
  for (std::size_t k = 0; k < pinged.size(); ++k) {
    const std::uint32_t time = Microseconds(result, k);
    const auto waited = time == caller::kNoReply ? microseconds(milliseconds(run.options.timeoutMs))
                                                 : microseconds(time);
    stamps.push_back(WallStamp(result.sentAt[k].value_or(steady_clock::now()) + waited));
  }
  return stamps;
}

// Whether a host was given as an address rather than a name.
bool GivenAsAddress(const std::string& host) {
  return host.find(':') != std::string::npos ||
         host.find_first_not_of("0123456789.") == std::string::npos;
}

// The names the output gives the hosts: as given; with -n the system's name
// for a host given as an address, with -d for every host (each lookup
// bounded by the time-out; without a name, the address); with -A the
// address pinged, after that name with -n or -d ("NAME (ADDRESS)").
void NameHosts(Session& run) {
  const Options& options = run.options;
  run.shown = options.hosts;
  std::vector<std::size_t> named;
  std::vector<platform::IpAddress> addresses;
  for (std::size_t k = 0; k < options.hosts.size(); ++k) {
    if (run.unresolved[k]) continue;
    if (options.reverseAll || (options.byName && GivenAsAddress(options.hosts[k]))) {
      named.push_back(k);
      addresses.push_back(run.ips[k]);
    }
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  const auto names = addresses.empty() ? decltype(ReverseNames({}, deadline)){}
                                       : ReverseNames(addresses, deadline);
  for (std::size_t i = 0; i < named.size(); ++i) {
    run.shown[named[i]] =
        names[i].value_or(options.reverseAll ? run.addresses[named[i]] : options.hosts[named[i]]);
  }
  if (!options.byAddress) return;
  for (std::size_t k = 0; k < options.hosts.size(); ++k) {
    if (run.unresolved[k]) continue;
    const bool withName = options.byName || options.reverseAll;
    run.shown[k] = withName ? run.shown[k] + " (" + run.addresses[k] + ")" : run.addresses[k];
  }
}

// -Q: a probe of the round being handed over, unless its event gave it
// already.
void AddToInterval(Session& run, std::size_t host, std::uint32_t roundTripUs) {
  if (run.interval.empty()) return;
  if (run.intervalHeard && run.intervalHeard->Heard(host, run.handing)) return;
  run.interval[host].Add(roundTripUs);
}

// Whether a host's request of a round was sent, to count; one of a family
// that is not pinged here is marked so.
bool Sent(Session& run, std::size_t host, caller::HostState state) {
  if (state == caller::HostState::kFamilyNotPinged) run.notPinged[host] = true;
  return state != caller::HostState::kNotSent && state != caller::HostState::kFamilyNotPinged;
}

// Whether an event ends a try that counts: one that was sent.
bool Counted(Session& run, std::size_t host, const caller::PingEvent& event) {
  if (event.notPinged) run.notPinged[host] = true;
  return event.kind != caller::PingEvent::Kind::kSent && !event.notPinged;
}

// Adds each host's probe from a round's result, unless `heard`: its tries
// were counted as their events came. False when the round failed (its
// reason written) or was stopped; a stopped round's probes that were sent
// count still, as fping counts them on Ctrl-C.
bool TakeRound(Session& run, const std::vector<std::size_t>& pinged,
               const caller::PingResult& result, bool heard = false) {
  if (result.status == caller::Status::kStopped) {
    if (heard) return false;
    for (std::size_t k = 0; k < result.hostStates.size(); ++k) {
      if (Sent(run, pinged[k], result.hostStates[k])) {
        run.stats[pinged[k]].Add(Microseconds(result, k));
        AddToInterval(run, pinged[k], Microseconds(result, k));
      }
    }
    return false;
  }
  if (result.status == caller::Status::kIcmpRefused) {
    std::fprintf(run.err, "%s: %s; %s\n", run.options.name, result.error.c_str(),
                 IcmpFix(run.launcher).c_str());
    return false;
  }
  if (!result.delivered && run.options.fpingOutput && run.options.wire.mark &&
      WireRefusalReason(result.launcherErrors, "mark") == std::strerror(EPERM)) {
    run.markNotPermitted = true;
    return false;
  }
  if (!result.delivered) {
    // fping's words for what its callers parse; the status stays 4, the
    // run failed, where fping's 1 for -I reads as a host down.
    const auto asFping = run.options.fpingOutput
                             ? FpingWireRefusal(result.launcherErrors, run.options.name)
                             : std::nullopt;
    if (asFping) {
      std::fputs(asFping->c_str(), run.err);
      return false;
    }
    std::fputs(result.launcherErrors.c_str(), run.err);
    std::fprintf(run.err, "%s: %s\n", run.options.name, result.error.c_str());
    return false;
  }
  SayWhy(run, pinged, result);
  run.refusedInOrder.clear();
  for (std::size_t k = 0; k < pinged.size() && !heard; ++k) {
    if (!Sent(run, pinged[k], result.hostStates[k])) continue;
    run.stats[pinged[k]].Add(Microseconds(result, k));
    AddToInterval(run, pinged[k], Microseconds(result, k));
  }
  if (run.options.timestamps) run.stamps = Stamps(run, pinged, result);
  return true;
}

// As fping pads the names in the lines of -c, -C and -l: as wide as the
// widest that resolved.
std::size_t Width(const Session& run) {
  std::size_t width = 0;
  for (std::size_t host : Resolved(run, false)) {
    width = std::max(width, Shown(Name(run, host)).size());
  }
  return width;
}

// Whether -c, -C and -l print a line for each probe.
bool ProbeLinesShown(const Options& options) {
  return options.show == Show::kAll && !options.quiet && !options.json;
}

std::uint32_t DataBytes(const Options& options) {
  return options.wire.dataBytes.value_or(kVarnelPingDefaults.dataBytes);
}

// A round's line for each probe whose line was not printed as its reply
// came.
void PrintProbes(Session& run, const std::vector<std::size_t>& pinged, std::uint64_t round) {
  const Options& options = run.options;
  run.width = Width(run);
  if (!ProbeLinesShown(options)) return;
  for (std::size_t k = 0; k < pinged.size(); ++k) {
    const std::size_t host = pinged[k];
    if (run.heard && run.heard->Heard(host, round)) continue;
    if (run.refused.contains({host, round})) continue;
    const auto stamp = options.timestamps ? std::optional(run.stamps[k]) : std::nullopt;
    std::fputs(ProbeLine(Name(run, host), run.width, run.stats[host], stamp, DataBytes(options),
                         options.stampFormat)
                   .c_str(),
               run.out);
  }
  std::fflush(run.out);
}

std::uint32_t Microseconds(const caller::PingEvent& event) {
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(event.roundTrip.count(), caller::kNoReply - 1));
}

// An ICMP error about a request, counted for -s and said as it comes, as
// fping says it (not with -q).
void HearIcmpError(Session& run, const std::vector<std::size_t>& pinged,
                   const caller::PingEvent& event) {
  if (event.kind != caller::PingEvent::Kind::kIcmpError) return;
  ++run.otherIcmp;
  if (run.options.quiet || !run.options.fpingForm() || Interrupted()) return;
  const std::size_t host = pinged[event.host];
  const bool ipv6 = run.ips[host].family == platform::Family::kIpv6;
  std::fputs(IcmpErrorLine(ipv6, event.icmpType, event.icmpCode, event.from,
                           Shown(run.options.hosts[host]))
                 .c_str(),
             run.err);
  std::fflush(run.err);
}

// A send that the system refused, as fping tells it: no line of its own,
// and no time-out.
void HearRefusal(Session& run, const std::vector<std::size_t>& pinged,
                 const caller::PingEvent& event) {
  if (event.kind != caller::PingEvent::Kind::kLost || !event.sendRefused) return;
  const std::size_t host = pinged[event.host];
  run.refused.emplace(host, event.round);
  run.refusedInOrder.push_back(host);
  ++run.refusedSends;
}

// -Q: a probe counts in the report of the interval in which its reply came
// or it was given up, as fping counts it.
void HearInterval(Session& run, const std::vector<std::size_t>& pinged,
                  const caller::PingEvent& event) {
  using Kind = caller::PingEvent::Kind;
  if (!run.intervalHeard || event.round < run.handedRounds) return;
  const std::size_t host = pinged[event.host];
  if (!Counted(run, host, event)) return;
  const std::uint32_t time = event.kind == Kind::kReply ? Microseconds(event) : caller::kNoReply;
  if (run.intervalHeard->Hear(host, event.round, time)) run.interval[host].Add(time);
}

// -c, -C and -l: a reply's line as it comes, with what fping counts by then.
void HearProbe(Session& run, const std::vector<std::size_t>& pinged,
               const caller::PingEvent& event) {
  const std::lock_guard held(run.lock);
  HearIcmpError(run, pinged, event);
  HearRefusal(run, pinged, event);
  HearInterval(run, pinged, event);
  if (event.kind != caller::PingEvent::Kind::kReply || !run.heard || Interrupted() ||
      event.round < run.handedRounds) {
    return;
  }
  const std::size_t host = pinged[event.host];
  if (!run.heard->Hear(host, event.round, Microseconds(event))) return;
  const HostStats soFar = run.heard->SoFar(host, run.stats[host], run.handedRounds, event.round);
  const auto stamp = run.options.timestamps ? std::optional(WallStamp(event.at)) : std::nullopt;
  std::fputs(ProbeLine(Name(run, host), run.width, soFar, stamp, DataBytes(run.options),
                       run.options.stampFormat)
                 .c_str(),
             run.out);
  std::fflush(run.out);
}

// The default form: each try counted as it ends, and "is alive" (or with
// -a the name) as the first reply comes, as fping prints it; -x and -u
// print no such line.
void HearAlive(Session& run, const std::vector<std::size_t>& pinged,
               const caller::PingEvent& event) {
  using Kind = caller::PingEvent::Kind;
  HearIcmpError(run, pinged, event);
  HearRefusal(run, pinged, event);
  const Options& options = run.options;
  const std::size_t host = pinged[event.host];
  if (Counted(run, host, event)) {
    run.stats[host].Add(event.kind == Kind::kReply ? Microseconds(event) : caller::kNoReply);
  }
  if (event.kind != Kind::kReply) return;
  // -X: enough hosts have answered, and the run ends at once.
  const bool first = !run.heardAlive[host];
  run.heardAlive[host] = true;
  if (first && options.fastReachable &&
      std::cmp_greater_equal(std::ranges::count(run.heardAlive, true), options.reachable)) {
    caller::StopPings();
  }
  const bool shown =
      options.fpingForm() && !options.json && options.reachable == 0 &&
      (options.show == Show::kAlive || (options.show == Show::kAll && !options.quiet));
  if (!shown || Interrupted() || run.saidAlive[host]) return;
  run.saidAlive[host] = true;
  HostStats reply;
  reply.Add(Microseconds(event));
  std::fputs(AliveLine(Name(run, host), reply, options.show, options.elapsed).c_str(), run.out);
  std::fflush(run.out);
}

// Pings the hosts at `pinged` once, retried as the options say, saying
// each host that answers as it does.
caller::PingResult PingOnce(Session& run, const std::vector<std::size_t>& pinged) {
  const Options& options = run.options;
  std::vector<std::string> hosts;
  for (std::size_t host : pinged) hosts.push_back(run.addresses[host]);
  caller::Rounds rounds;
  rounds.retries = options.retries;
  rounds.backoff = options.backoff;
  std::optional<caller::PingResult> handed;
  const caller::PingResult ended = caller::PingRounds(
      run.launcher, hosts, options.timeoutMs, rounds,
      [&](std::uint64_t, const caller::PingResult& result) {
        handed = result;
        return false;
      },
      [&](const caller::PingEvent& event) { HearAlive(run, pinged, event); },
      caller::LauncherErrors::kCapture, std::chrono::milliseconds(options.intervalMs),
      caller::AddressFamily::kAny, options.wire);
  const bool ok =
      ended.status == caller::Status::kSuccess || ended.status == caller::Status::kStopped;
  return handed && ok ? std::move(*handed) : ended;
}

// -c, -C and -l: a round every period, a line for each probe, as one run
// of the library's: rounds overlap while earlier ones wait for their
// replies, and are handed over in their order.
bool PingRounds(Session& run) {
  const Options& options = run.options;
  const std::vector<std::size_t> pinged = Resolved(run, false);
  if (pinged.empty() || Interrupted()) return true;
  std::vector<std::string> hosts;
  for (std::size_t host : pinged) hosts.push_back(run.addresses[host]);
  const caller::Rounds rounds{options.rounds(), std::chrono::microseconds(options.periodUs)};
  bool failed = false;
  run.width = Width(run);
  if (ProbeLinesShown(options)) run.heard.emplace(run.stats.size());
  std::jthread reports;
  if (options.summaryEverySeconds > 0) {
    run.interval.assign(run.stats.size(), HostStats());
    run.intervalHeard.emplace(run.stats.size());
    run.nextReport = Clock::now() + std::chrono::seconds(options.summaryEverySeconds);
    reports = std::jthread([&run](std::stop_token stop) { ReportOnTime(run, stop); });
  }
  const caller::PingResult ended = caller::PingRounds(
      run.launcher, hosts, options.timeoutMs, rounds,
      [&](std::uint64_t round, const caller::PingResult& result) {
        const std::lock_guard held(run.lock);
        const bool stopped = result.status == caller::Status::kStopped;
        run.handing = round;
        failed = !TakeRound(run, pinged, result) && !stopped;
        if (!failed && !stopped && !Interrupted()) PrintProbes(run, pinged, round);
        if (run.heard) run.heard->Forget(round);
        if (run.intervalHeard) run.intervalHeard->Forget(round);
        ++run.handedRounds;
        if (!failed && !stopped && TakeSummaryRequest()) PrintSummarySoFar(run);
        return !failed;
      },
      [&](const caller::PingEvent& event) { HearProbe(run, pinged, event); },
      caller::LauncherErrors::kCapture, std::chrono::milliseconds(options.intervalMs),
      caller::AddressFamily::kAny, options.wire);
  if (!failed && !ended.delivered && ended.status != caller::Status::kStopped) {
    failed = !TakeRound(run, pinged, ended);
  }
  return !failed || Interrupted();
}

// Whether -X has its hosts.
bool EnoughReachable(const Session& run) {
  return run.options.fastReachable &&
         std::cmp_greater_equal(std::ranges::count_if(run.stats, &HostStats::answered),
                                run.options.reachable);
}

// One round, each host retried up to -r times on fping's back-off while it
// gives no reply; -X stops it once it has its hosts.
bool PingWithRetries(Session& run) {
  const std::vector<std::size_t> pinged = Resolved(run, false);
  if (pinged.empty() || Interrupted()) return true;
  return TakeRound(run, pinged, PingOnce(run, pinged), true) || EnoughReachable(run);
}

// -v: as fping answers, "fping: Version X", which its clients read, with
// what answers.
std::string Version(const Defaults& defaults) {
  if (defaults.wrongCall == kWrongCall) return "varnel-ping " VARNEL_VERSION "\n";
  return std::string(defaults.name) + ": Version 5.2 (varnel-ping " VARNEL_VERSION ")\n";
}

}  // namespace

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        const Defaults& defaults) {
  Refusal refusal;
  auto options = ParseOptions(args, refusal, defaults);
  if (!options) {
    std::fputs(Refused(defaults, refusal).c_str(), err);
    return defaults.wrongCall;
  }
  if (options->help) {
    const bool asFping = defaults.wrongCall != kWrongCall;
    std::fputs(asFping ? FpingUsage(defaults.name).c_str() : kUsage, out);
    return kAllAnswered;
  }
  if (options->version) {
    std::fputs(Version(defaults).c_str(), out);
    return kAllAnswered;
  }
  // No host named and no -f: fping reads them from standard input, unless
  // that is a terminal.
  if (options->hosts.empty() && !options->hostsFile) {
    if (InputIsTerminal()) {
      std::fputs(Refused(defaults, Refusal{"no host given", Refusal::AsFping::kUsage, ""}).c_str(),
                 err);
      return defaults.wrongCall;
    }
    options->hostsFile = std::string(1, '-');  // standard input
  }
  if (const auto failed = CollectHosts(*options, defaults, err)) return *failed;
  const std::string launcher =
      options->launcher.empty() ? caller::DefaultLauncher() : options->launcher;
  if (launcher.empty()) {
    std::fprintf(err, "%s: cannot find varnel-launch: give --launcher PATH or set VARNEL_LAUNCH\n",
                 options->name);
    return kRunFailed;
  }

  const auto pinned = options->allAddresses ? EveryAddress(*options)
                                            : std::vector<std::optional<platform::IpAddress>>();
  const auto start = Clock::now();
  Session run{*options, launcher, out, err};
  run.pinned = pinned;
  run.stats.assign(options->hosts.size(), HostStats(options->probes > 0));
  run.unresolved.resize(options->hosts.size());
  run.notPinged.resize(options->hosts.size());
  run.saidAlive.resize(options->hosts.size());
  run.heardAlive.resize(options->hosts.size());
  run.ips.resize(options->hosts.size());
  run.shown = options->hosts;
  const bool resolved = ResolveAll(run);
  if (resolved) NameHosts(run);
  const auto ping = [&run] {
    return run.options.counting() ? PingRounds(run) : PingWithRetries(run);
  };
  bool ok = resolved && ping();
  if (!ok && run.markNotPermitted) {
    // Nothing was sent: the launcher refuses a setting before its first send.
    std::fputs(kFpingMarkNotPermitted, err);
    options->wire.mark.reset();
    run.markNotPermitted = false;
    run.handedRounds = 0;
    ok = ping();
  }
  if (EndingQuietly()) return kRunFailed;
  // Interrupted, fping says what it knows: a host that has not answered by
  // then is unreachable.
  if (!ok && !Interrupted()) return kRunFailed;
  if (options->reachable > 0 && !options->counting()) {
    // -x: one line, and its verdict for the status.
    const auto answered =
        static_cast<std::size_t>(std::ranges::count_if(run.stats, &HostStats::answered));
    std::fputs(ReachableLine(options->reachable, answered).c_str(), out);
    std::fflush(out);
    return answered >= options->reachable ? kAllAnswered : kSomeSilent;
  }
  if (options->counting()) {
    PrintSummary(run);
  } else {
    PrintHosts(run);
  }
  // Standard output first, as fping's lines come, where both streams go to
  // one place.
  std::fflush(out);
  if (options->stats) {
    Totals totals;
    for (std::size_t host : Resolved(run, false)) totals.Add(run.stats[host]);
    totals.otherIcmp = run.otherIcmp;
    totals.refused = run.refusedSends;
    totals.unknown = options->hosts.size() - totals.targets;
    totals.elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fputs(StatsBlock(totals).c_str(), err);
  }
  return ExitStatus(run);
}

}  // namespace varnel::ping_tool
