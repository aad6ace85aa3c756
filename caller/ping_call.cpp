#include "varnel/ping_call.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "command_line_room.h"
#include "event_mail.h"
#include "icmp_refusal.h"
#include "launcher_count.h"
#include "launcher_process.h"
#include "ping_command_line.h"
#include "resolve_hosts.h"
#include "stop_list.h"
#include "sweep_schedule.h"

namespace varnel::caller {

static_assert(kNoReply == varnel::kNoReply);
static_assert(kLauncherInterval == kLauncherPace);

namespace {

// A limit beyond what the clock can hold is no limit.
std::chrono::steady_clock::time_point Deadline(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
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
  return CommandLineUnits("ICMP|-2147483648||") + kLongestPipename;
}

}  // namespace

std::size_t HostsPerRun(std::span<const std::string> hosts, const std::string& launcher) {
  std::size_t used = FieldsBeforeHosts();
  const std::size_t room = CommandLineRoom(launcher);
  std::size_t count = 0;
  while (count < std::min(hosts.size(), kMaxHosts)) {
    used += CommandLineUnits(hosts[count]) + 1;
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
  return index < std::size(kNames) ? kNames[index] : "VARNEL_E_UNKNOWN";
}

namespace {

std::string DiagnosticOf(std::string_view call) {
  return std::string(kDiagnosticHead).append(call).append(kFailedWith);
}

// Why the launcher could not open the ICMP service, when it said so.
std::optional<std::string> IcmpRefusal(const std::string& launcherErrors) {
  const std::string said = DiagnosticOf(kIcmpOpenCall);
  const std::size_t at = launcherErrors.find(said);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + said.size();
  std::string reason = launcherErrors.substr(from, launcherErrors.find('\n', from) - from);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

Extensions Asked(const WireSettings& wire) {
  Extensions asked;
  asked.microseconds = asked.ipv6 = asked.handOver = true;
  asked.events = LaunchersTellEvents();
  asked.wire.size = wire.dataBytes;
  asked.wire.randomData = wire.randomData;
  asked.wire.tos = wire.typeOfService;
  asked.wire.ttl = wire.timeToLive;
  asked.wire.dontFragment = wire.dontFragment;
  asked.wire.source = wire.source;
  asked.wire.device = wire.device;
  return asked;
}

std::string AskedExtensions(const WireSettings& wire) {
  return std::string(kExtensionsVariable) + "=" + ExtensionWords(Asked(wire));
}

namespace {

PingResult Failed(PingResult result, Status status) {
  result.status = status;
  return result;
}

// One launcher run, from its start to its report.
class Run {
 public:
  // Starts the launcher for `hosts`; false, with `result` saying why, when
  // it could not be, and `shortage` when the process ran short.
  // `stops` is StopCount() as the ping began.
  bool Start(const std::string& launcher, std::vector<std::string> hosts, std::int32_t timeoutMs,
             LauncherErrors errors, const Extensions& asked, unsigned stops,
             StartError::Shortage& shortage) {
    hosts_ = std::move(hosts);
    errors_ = errors;
    asked_ = &asked;
    StartError why;
    server_ = ReportServer::Create(why);
    if (server_) {
      const auto commandLine =
          PingCommandLine(hosts_, timeoutMs, server_->pipename(), result_.error);
      if (!commandLine) return Fail(Status::kBadArgument);
      const std::size_t units = CommandLineUnits(*commandLine), room = CommandLineRoom(launcher);
      if (units > room) {
        result_.error = "the hosts do not fit one command line: " + std::to_string(units) +
                        " characters of at most " + std::to_string(room);
        return Fail(Status::kBadArgument);
      }
      process_ = Process::Start(launcher, *commandLine, errors, why,
                                std::string(kExtensionsVariable) + "=" + ExtensionWords(asked));
    }
    if (!process_) {
      server_.reset();
      shortage = why.shortage;
      result_.error = why.reason;
      return Fail(why.shortage == StartError::Shortage::kDescriptors ? Status::kNoDescriptors
                                                                     : Status::kCannotStart);
    }
    began_ = std::chrono::steady_clock::now();
    // A stop made on this thread while the launcher was being started
    // could not wait for it.
    if (StopCount() != stops) process_->Terminate();
    return true;
  }

  // Waits for the started launcher's report and its end, then lets go of
  // the pipe and the process, which a long sweep would run out of.
  // `heard` takes the events that the launcher tells, as it tells them.
  void Finish(std::chrono::steady_clock::time_point deadline,
              const std::function<void(const LauncherEvent&)>& heard) {
    const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
    const Report report = server_->Receive(
        *process_, deadline, {[&] { connectedAt_ = now(); }, [&] { lastSendAt_ = now(); }, heard});
    const bool ended = process_->WaitUntil(deadline);
    if (!ended) process_->Terminate();
    result_.exitCode = process_->Wait();
    const std::string launcherErrors = process_->CapturedErrors(deadline);
    process_.reset();
    server_.reset();
    if (errors_ == LauncherErrors::kCapture) result_.launcherErrors = launcherErrors;
    const auto refusal = IcmpRefusal(launcherErrors);
    if (!ended) {
      result_.error = "the launcher did not end within the limit";
      Fail(Status::kLimitPassed);
    } else if (refusal && IsRefusal(*refusal)) {
      result_.error = "the launcher may not open an ICMP socket (" + *refusal + ")";
      Fail(Status::kIcmpRefused);
    } else if (refusal) {
      result_.error = "the launcher cannot open the ICMP service (" + *refusal + ")";
      Fail(Status::kLauncherFailed);
    } else if (report.outOfDescriptors) {
      result_.error = "this process ran out of file descriptors, and lost the launcher's report";
      Fail(Status::kNoDescriptors);
    } else if (report.message.size() != kReportSize) {
      result_.error = report.connected ? "the report was not 1024 bytes" : "no report arrived";
      Fail(Status::kNoReport);
    } else if (result_.exitCode.value_or(0) != 0) {
      result_.error = "the launcher failed";
      Fail(Status::kLauncherFailed);
    } else if (asked_->wire.any() && (!report.taken || report.taken->wire != asked_->wire)) {
      result_.error = "the launcher does not send its requests as asked (" +
                      ExtensionWords({.wire = asked_->wire}) + "): it is older than this library";
      Fail(Status::kLauncherFailed);
    } else {
      result_.status = Status::kSuccess;
      result_.delivered = true;
      ReadSlots(DecodeReport(report.message, hosts_.size()), report.taken.value_or(Extensions{}));
    }
  }

  const PingResult& result() const { return result_; }
  std::chrono::steady_clock::time_point began() const { return began_; }
  // When the launcher opened its pipe, and when it said it had sent its
  // last request, once it has.
  std::optional<std::chrono::steady_clock::time_point> connectedAt() const {
    return TimeOf(connectedAt_);
  }
  std::optional<std::chrono::steady_clock::time_point> lastSendAt() const {
    return TimeOf(lastSendAt_);
  }

 private:
  bool Fail(Status status) {
    result_.status = status;
    return false;
  }

  // The report's slots as the launcher said it filled them: in whole
  // milliseconds unless it took microseconds.
  void ReadSlots(const std::vector<std::uint32_t>& slots, const Extensions& taken) {
    using std::chrono::microseconds;
    result_.resolution = microseconds(taken.microseconds ? taken.resolutionUs : 1000);
    for (const std::uint32_t slot : slots) {
      HostState state = slot == kNoReply ? HostState::kNoReply : HostState::kAnswered;
      if (taken.ipv6 && slot == kFamilyNotPinged) state = HostState::kFamilyNotPinged;
      const microseconds time{state != HostState::kAnswered ? 0
                              : taken.microseconds          ? slot
                                                            : std::uint64_t(slot) * 1000};
      result_.hostStates.push_back(state);
      result_.roundTrips.push_back(time);
      result_.roundTripTimes.push_back(state == HostState::kAnswered
                                           ? static_cast<std::uint32_t>(time.count() / 1000)
                                           : kNoReply);
    }
  }

  std::vector<std::string> hosts_;
  LauncherErrors errors_ = LauncherErrors::kPassThrough;
  const Extensions* asked_ = nullptr;
  std::unique_ptr<ReportServer> server_;
  std::unique_ptr<Process> process_;
  std::chrono::steady_clock::time_point began_;
  static std::optional<std::chrono::steady_clock::time_point> TimeOf(
      const std::atomic<std::chrono::steady_clock::rep>& at) {
    if (at.load() == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at.load()));
  }

  std::atomic<std::chrono::steady_clock::rep> connectedAt_ = 0;
  std::atomic<std::chrono::steady_clock::rep> lastSendAt_ = 0;
  PingResult result_;
};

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
    const std::size_t units = FieldsBeforeHosts() + CommandLineUnits(host) + 1;
    if (units > CommandLineRoom(launcher)) {
      return "a host does not fit one command line: " + std::to_string(units) +
             " characters of at most " + std::to_string(CommandLineRoom(launcher));
    }
  }
  return std::nullopt;
}

// The hosts' results put back in their order: those that did not resolve
// were never sent.
PingResult Spread(PingResult sent, const std::vector<std::size_t>& pinged, std::size_t count) {
  if (sent.hostStates.empty()) return sent;
  std::vector<std::uint32_t> times(count, kNoReply);
  std::vector<std::chrono::microseconds> roundTrips(count);
  std::vector<HostState> states(count, HostState::kUnresolved);
  std::vector<std::chrono::steady_clock::time_point> sentAt(count);
  for (std::size_t k = 0; k < pinged.size(); ++k) {
    times[pinged[k]] = sent.roundTripTimes[k];
    roundTrips[pinged[k]] = sent.roundTrips[k];
    states[pinged[k]] = sent.hostStates[k];
    sentAt[pinged[k]] = sent.sentAt[k];
  }
  sent.roundTripTimes = std::move(times);
  sent.roundTrips = std::move(roundTrips);
  sent.hostStates = std::move(states);
  sent.sentAt = std::move(sentAt);
  return sent;
}

using Sink = std::function<bool(std::uint64_t round, PingResult result)>;

// An event of a launcher as the run hands it on: from the launcher's words,
// its host named by its place among the run's addresses.
PingEvent HeardEvent(const LauncherEvent& told, std::uint64_t round, std::size_t address) {
  using Kind = PingEvent::Kind;
  static constexpr Kind kKinds[] = {Kind::kSent, Kind::kReply, Kind::kIcmpError, Kind::kLost};
  PingEvent event;
  event.kind = kKinds[static_cast<std::size_t>(told.kind)];
  event.round = round;
  event.host = address;
  event.at = LauncherTime(told.atUs);
  event.roundTrip = std::chrono::microseconds(told.roundTripUs);
  event.dataBytes = told.bytes;
  event.timeToLive = told.ttl;
  event.typeOfService = told.tos;
  event.icmpType = told.type;
  event.icmpCode = told.code;
  event.from = told.from;
  return event;
}

// How long a run short of descriptors or processes, with no launcher of its
// own that could free some, waits for the program to free them.
constexpr std::chrono::seconds kShortageWait{2};

// How often a run that waits looks for a stop: a signal handler cannot wake
// it.
constexpr std::chrono::milliseconds kStopLook{5};

// The launchers of a run: each is started on the run's thread and waited
// for on a thread of its own; each round's result is handed to the sink on
// the run's thread as soon as that round and every one before it have
// ended.
class Launchers final : public SweepWorld {
 public:
  Launchers(const std::string& launcher, std::span<const std::string> addresses,
            std::span<const Launch> plan, std::int32_t timeoutMs, Time deadline,
            LauncherErrors errors, const Extensions& asked, unsigned stops, const Sink& sink,
            const EventSink& events)
      : launcher_(launcher),
        addresses_(addresses),
        plan_(plan),
        timeoutMs_(timeoutMs),
        deadline_(deadline),
        errors_(errors),
        asked_(asked),
        stops_(stops),
        sink_(sink),
        events_(events) {}

  ~Launchers() override { waiters_.clear(); }

  Time Now() override { return std::chrono::steady_clock::now(); }

  // Looks for a stop every few milliseconds: a signal handler cannot wake
  // a sleeper. Events and launchers' ends wake it at once.
  bool SleepUntil(Time until) override {
    for (auto now = Now(); now < std::min(until, deadline_) && Going(); now = Now()) {
      Deliver();
      mail_.WaitUntil(std::min({until, deadline_, now + kStopLook}));
    }
    Deliver();
    return Going();
  }

  std::optional<Time> Start(std::uint64_t round, std::size_t index) override {
    JoinEnded();
    Deliver();
    if (!Going()) return std::nullopt;
    if (rounds_.empty() || rounds_.back().number != round) {
      rounds_.push_back({round, std::vector<std::unique_ptr<Waited>>(plan_.size())});
    }
    auto waited = std::make_unique<Waited>();
    std::vector<std::string> hosts;
    for (std::size_t host : plan_[index].hosts) hosts.push_back(addresses_[host]);
    // Short of descriptors or processes, the run waits: for a launcher of
    // this process to end, which frees what the next needs, or, with none
    // running, a while for the program's other threads to free some.
    const Time giveUp = Now() + kShortageWait;
    for (StartError::Shortage shortage;;) {
      shortage = StartError::Shortage::kNone;
      if (waited->run.Start(launcher_, hosts, timeoutMs_, errors_, asked_, stops_, shortage)) break;
      const bool waitable = LaunchersRunning() > 0 || Now() < giveUp;
      if (shortage == StartError::Shortage::kNone || !waitable) {
        failure_ = waited->run.result();
        return std::nullopt;
      }
      // Stopped, or past the limit, while waiting: the run says so itself.
      if (!WaitForAnEnd()) return std::nullopt;
      waited = std::make_unique<Waited>();
    }
    LauncherBegan();
    Waited& run = *waited;
    rounds_.back().runs[index] = std::move(waited);
    const std::vector<std::size_t>& places = plan_[index].hosts;
    const auto finish = [this, &run, round, &places] {
      run.run.Finish(deadline_, [&](const LauncherEvent& told) {
        if (events_ && told.host < places.size()) {
          mail_.Post(HeardEvent(told, round, places[told.host]));
        }
      });
      if (!run.run.result().delivered) failed_ = true;
      run.ended = true;
      LauncherEnded();
      mail_.Ring();
    };
    try {
      waiters_.emplace_back(&run, finish);
    } catch (const std::system_error&) {
      finish();
    }
    return run.run.began();
  }

  // A launcher connects as it starts, unless its early connection failed
  // (it then connects after its run), and says when it has sent its last
  // request: each is waited for in short steps, for at most a second past
  // when it would come on time.
  Time RunningSince(std::uint64_t round, std::size_t index, Time began) override {
    return Awaited(round, index, began, &Run::connectedAt);
  }

  Time LastSendAt(std::uint64_t round, std::size_t index, Time planned) override {
    return Awaited(round, index, planned, &Run::lastSendAt);
  }

  std::size_t Running() override { return LaunchersRunning(); }

  // Another thread's launcher that ends is seen within kStopLook.
  bool WaitForAnEnd() override {
    mail_.WaitUntil(Now() + kStopLook);
    Deliver();
    return Going();
  }

  // Once the run has started its last launcher (`allStarted`: every one
  // that it planned): waits for every one to end, hands over what is left,
  // and says how the run ended.
  PingResult Finish(bool allStarted) {
    // Rounds still under way go on being handed over as each ends.
    while (Going() && !rounds_.empty() && Started(rounds_.front())) {
      mail_.WaitUntil(std::min(deadline_, Now() + kStopLook));
      Deliver();
    }
    Going();
    waiters_.clear();
    Going();
    if (wanted_) mail_.Deliver(events_);
    const bool stopped = stoppedAt_.has_value();
    while (!rounds_.empty() && !failure_ && (stopped || Started(rounds_.front()))) {
      Hand(rounds_.front(), stopped);
      rounds_.pop_front();
    }
    // A launcher that failed in a round not yet wholly started says why
    // itself.
    if (!failure_ && !stopped && failed_) failure_ = FirstFailure();
    if (!failure_ && !stopped && !allStarted && wanted_) {
      failure_ = PingResult{};
      failure_->error = "the sweep did not end within the limit";
      failure_->status = Status::kLimitPassed;
    }
    if (failure_) {
      PingResult failed = std::move(*failure_);
      failed.delivered = false;
      failed.roundTripTimes.clear();
      failed.roundTrips.clear();
      failed.hostStates.clear();
      failed.sentAt.clear();
      return failed;
    }
    PingResult ended;
    ended.status = stopped ? Status::kStopped : Status::kSuccess;
    ended.delivered = !stopped;
    if (stopped) ended.error = "the ping was stopped";
    return ended;
  }

 private:
  struct Waited {
    Run run;
    std::atomic<bool> ended = false;
  };
  struct RoundRuns {
    std::uint64_t number;
    std::vector<std::unique_ptr<Waited>> runs;  // by launch, null where not started
  };

  using Said = std::optional<Time> (Run::*)() const;

  // When the run of launch `index` of round `round` said what `said` asks,
  // or `planned` where it says nothing of the kind (Windows, or its round
  // handed over already).
  Time Awaited(std::uint64_t round, std::size_t index, Time planned, Said said) {
    if (!LauncherConnectsAtStart()) return planned;
    constexpr auto kLongest = std::chrono::seconds(1);
    for (;;) {
      // Looked up anew each time: handing rounds over meanwhile frees them.
      const auto found = std::ranges::find(rounds_, round, &RoundRuns::number);
      if (found == rounds_.end() || !found->runs[index]) return planned;
      const Waited& waited = *found->runs[index];
      if (const auto at = (waited.run.*said)()) return *at;
      if (waited.ended || !Going() || Now() >= planned + kLongest) return std::max(planned, Now());
      Deliver();
      mail_.WaitUntil(std::min(Now() + std::chrono::microseconds(200), deadline_));
    }
  }

  bool Going() {
    if (StopCount() != stops_ && !stoppedAt_) stoppedAt_ = Now();
    return !stoppedAt_ && Now() < deadline_ && !failed_ && !failure_ && wanted_;
  }

  // The result of the first launcher, in the order started, that failed.
  std::optional<PingResult> FirstFailure() const {
    for (const RoundRuns& round : rounds_) {
      for (const auto& run : round.runs) {
        if (run && run->ended && !run->run.result().delivered) return run->run.result();
      }
    }
    return std::nullopt;
  }

  static bool Ended(const RoundRuns& round) {
    return std::ranges::all_of(round.runs, [](const auto& run) { return !run || run->ended; });
  }
  static bool Started(const RoundRuns& round) {
    return std::ranges::all_of(round.runs, [](const auto& run) { return run != nullptr; });
  }

  // Hands over the rounds that have ended, in their order, while the run
  // goes on. A round with a failed launcher ends the run with that failure.
  void Deliver() {
    if (wanted_) mail_.Deliver(events_);
    while (!rounds_.empty() && !failure_ && Started(rounds_.front()) && Ended(rounds_.front())) {
      if (StopCount() != stops_) return;
      // Each launcher told its events before it ended: they come first.
      if (wanted_) mail_.Deliver(events_);
      Hand(rounds_.front(), false);
      // Its launchers' threads go with it: every launcher started before its
      // last has ended, so they lead the waiters.
      JoinEnded();
      rounds_.pop_front();
    }
  }

  // The round's results as one: every host's time in the order of the
  // hosts. Stopped, a launcher without a report leaves its hosts without a
  // reply, and hosts whose turn to be sent came after the stop (or whose
  // launcher never started) are unsent.
  void Hand(const RoundRuns& round, bool stopped) {
    PingResult joined;
    joined.roundTripTimes.assign(addresses_.size(), kNoReply);
    joined.roundTrips.assign(addresses_.size(), {});
    joined.hostStates.assign(addresses_.size(), HostState::kNotSent);
    joined.sentAt.assign(addresses_.size(), {});
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (!round.runs[k]) continue;
      const Run& run = round.runs[k]->run;
      const PingResult& result = run.result();
      joined.launcherErrors += result.launcherErrors;
      joined.exitCode = result.exitCode;
      if (result.delivered) joined.resolution = result.resolution;
      if (!result.delivered && !stopped) {
        failure_ = result;
        failure_->launcherErrors = joined.launcherErrors;
        return;
      }
      for (std::size_t i = 0; i < plan_[k].hosts.size(); ++i) {
        const std::size_t host = plan_[k].hosts[i];
        const Time sentAt =
            run.connectedAt().value_or(run.began()) + kLauncherPace * static_cast<int>(i);
        const bool answered = result.delivered && result.hostStates[i] == HostState::kAnswered;
        joined.sentAt[host] = sentAt;
        if (stopped && !answered && sentAt > *stoppedAt_) continue;
        joined.roundTripTimes[host] = result.delivered ? result.roundTripTimes[i] : kNoReply;
        if (result.delivered) joined.roundTrips[host] = result.roundTrips[i];
        joined.hostStates[host] = result.delivered ? result.hostStates[i] : HostState::kNoReply;
      }
    }
    joined.status = stopped ? Status::kStopped : Status::kSuccess;
    joined.delivered = !stopped;
    if (stopped) joined.error = "the ping was stopped";
    if (wanted_ && !sink_(round.number, std::move(joined))) wanted_ = false;
  }

  // The threads of launchers that have ended, oldest first, so that a long
  // run holds no more of them than run at once.
  void JoinEnded() {
    while (!waiters_.empty() && waiters_.front().first->ended) waiters_.pop_front();
  }

  const std::string& launcher_;
  std::span<const std::string> addresses_;
  std::span<const Launch> plan_;
  std::int32_t timeoutMs_;
  Time deadline_;
  LauncherErrors errors_;
  const Extensions& asked_;
  unsigned stops_;
  const Sink& sink_;
  const EventSink& events_;
  EventMail mail_;
  std::deque<RoundRuns> rounds_;
  std::deque<std::pair<Waited*, std::jthread>> waiters_;  // in the order started
  std::atomic<bool> failed_ = false;
  std::optional<PingResult> failure_;
  std::optional<Time> stoppedAt_;  // when the run first saw the stop
  bool wanted_ = true;
};

// Runs `rounds` of sweeps over `addresses`, each launcher started when the
// schedule says.
PingResult Sweep(const std::string& launcher, std::span<const std::string> addresses,
                 std::int32_t timeoutMs, std::chrono::milliseconds interval,
                 std::chrono::steady_clock::time_point deadline, LauncherErrors errors,
                 const Extensions& asked, unsigned stops, const Rounds& rounds, const Sink& sink,
                 const EventSink& events) {
  const auto room = [&](std::span<const std::size_t> hosts) {
    std::vector<std::string> named;
    for (std::size_t k = 0; k < std::min(hosts.size(), kMaxHosts); ++k) {
      named.push_back(addresses[hosts[k]]);
    }
    return HostsPerRun(named, launcher);
  };
  const std::vector<Launch> plan = PlanSweep(addresses.size(), interval, room);
  Launchers launchers(launcher, addresses, plan, timeoutMs, deadline, errors, asked, stops, sink,
                      events);
  const std::size_t started = RunSweep(plan, MostLaunchersAtOnce(), launchers,
                                       {rounds.count, RoundGap(plan, interval, rounds.period)});
  return launchers.Finish(rounds.count > 0 && started == plan.size() * rounds.count);
}

// Looks the hosts up, then runs the rounds over those that resolved.
PingResult Pinged(const std::string& launcher, std::span<const std::string> hosts,
                  std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                  LauncherErrors errors, std::chrono::milliseconds interval, const Rounds& rounds,
                  const RoundSink& sink, const EventSink& events, AddressFamily family,
                  const WireSettings& wire) {
  PingResult result;
  if (auto error = ArgumentError(launcher, hosts, timeoutMs, interval)) {
    result.error = std::move(*error);
    return Failed(std::move(result), Status::kBadArgument);
  }
  if (launcher.empty()) {
    result.error = "no varnel-launch found: set VARNEL_LAUNCH to its path";
    return Failed(std::move(result), Status::kNoLauncher);
  }
  const unsigned stops = StopCount();
  const auto deadline = Deadline(limit);
  const Lookups lookups = ResolveHosts(hosts, deadline, stops);
  if (lookups.outcome == Lookups::Outcome::kLate) {
    result.error = "the names did not resolve within the limit";
    return Failed(std::move(result), Status::kLimitPassed);
  }
  if (lookups.outcome == Lookups::Outcome::kStopped) {
    result.error = "the ping was stopped";
    return Failed(std::move(result), Status::kStopped);
  }
  std::vector<std::size_t> pinged;
  std::vector<std::string> addresses;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const auto address = Chosen(lookups.resolutions[k], family);
    if (!address) continue;
    pinged.push_back(k);
    addresses.push_back(AddressText(*address));
  }
  const Sink spread = [&](std::uint64_t round, PingResult result) {
    return sink(round, Spread(std::move(result), pinged, hosts.size()));
  };
  EventSink placed;
  if (events) {
    placed = [&](const PingEvent& heard) {
      PingEvent event = heard;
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
    for (std::uint64_t round = 0; round < std::max<std::uint64_t>(rounds.count, 1); ++round) {
      if (!sink(round, none)) break;
    }
    return none;
  }
  const Extensions asked = Asked(wire);
  return Sweep(launcher, addresses, timeoutMs, interval, deadline, errors, asked, stops, rounds,
               spread, placed);
}

}  // namespace

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors, std::chrono::milliseconds interval, AddressFamily family,
                const WireSettings& wire) {
  std::optional<PingResult> handed;
  PingResult ended = Pinged(
      launcher, hosts, timeoutMs, limit, errors, interval, Rounds{},
      [&](std::uint64_t, const PingResult& result) {
        handed = result;
        return false;
      },
      {}, family, wire);
  if (!handed || (ended.status != Status::kSuccess && ended.status != Status::kStopped)) {
    return ended;
  }
  return std::move(*handed);
}

PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      LauncherErrors errors, std::chrono::milliseconds interval,
                      AddressFamily family, const WireSettings& wire) {
  return PingRounds(launcher, hosts, timeoutMs, rounds, sink, EventSink(), errors, interval, family,
                    wire);
}

PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      const EventSink& events, LauncherErrors errors,
                      std::chrono::milliseconds interval, AddressFamily family,
                      const WireSettings& wire) {
  // Rounds are timed on the steady clock, in nanoseconds from about the
  // machine's start: a period much longer would overflow it, and start
  // every round at once.
  constexpr auto kLongestPeriod = std::chrono::hours(24 * 365 * 100);
  if (rounds.period < rounds.period.zero() || rounds.period > kLongestPeriod) {
    PingResult refused;
    refused.error = "the period must be from 0 to 100 years";
    return Failed(std::move(refused), Status::kBadArgument);
  }
  return Pinged(launcher, hosts, timeoutMs, std::nullopt, errors, interval, rounds, sink, events,
                family, wire);
}

}  // namespace varnel::caller
