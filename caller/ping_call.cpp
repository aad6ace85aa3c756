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
#include "icmp_refusal.h"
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
                                           "VARNEL_E_LAUNCHER_FAILED"};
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

// Sleeps until `until`, or until a stop has come since the ping began (it
// is looked for every few milliseconds: a signal handler cannot wake a
// sleeper). False when stopped.
bool SleepUnlessStopped(std::chrono::steady_clock::time_point until, unsigned stops) {
  constexpr auto kStep = std::chrono::milliseconds(5);
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    if (StopCount() != stops) return false;
    std::this_thread::sleep_until(std::min(until, now + kStep));
  }
  return StopCount() == stops;
}

PingResult Failed(PingResult result, Status status) {
  result.status = status;
  return result;
}

// One launcher run, from its start to its report.
class Run {
 public:
  // Starts the launcher for `hosts`; false, with `result` saying why, when
  // it could not be.
  // `stops` is StopCount() as the ping began.
  bool Start(const std::string& launcher, std::vector<std::string> hosts, std::int32_t timeoutMs,
             LauncherErrors errors, unsigned stops) {
    hosts_ = std::move(hosts);
    errors_ = errors;
    server_ = ReportServer::Create(result_.error);
    if (!server_) return Fail(Status::kCannotStart);
    const auto commandLine = PingCommandLine(hosts_, timeoutMs, server_->pipename(), result_.error);
    if (!commandLine) return Fail(Status::kBadArgument);
    const std::size_t units = CommandLineUnits(*commandLine), room = CommandLineRoom(launcher);
    if (units > room) {
      result_.error = "the hosts do not fit one command line: " + std::to_string(units) +
                      " characters of at most " + std::to_string(room);
      return Fail(Status::kBadArgument);
    }
    process_ = Process::Start(launcher, *commandLine, errors, result_.error);
    if (!process_) return Fail(Status::kCannotStart);
    // A stop made on this thread while the launcher was being started
    // could not wait for it.
    if (StopCount() != stops) process_->Terminate();
    return true;
  }

  // Waits for the started launcher's report and its end, then lets go of
  // the pipe and the process, which a long sweep would run out of.
  void Finish(std::chrono::steady_clock::time_point deadline) {
    const Report report = server_->Receive(*process_, deadline);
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
    } else if (report.message.size() != kReportSize) {
      result_.error = report.connected ? "the report was not 1024 bytes" : "no report arrived";
      Fail(Status::kNoReport);
    } else if (result_.exitCode.value_or(0) != 0) {
      result_.error = "the launcher failed";
      Fail(Status::kLauncherFailed);
    } else {
      result_.status = Status::kSuccess;
      result_.delivered = true;
      result_.roundTripTimes = DecodeReport(report.message, hosts_.size());
      for (const std::uint32_t time : result_.roundTripTimes) {
        result_.hostStates.push_back(time == kNoReply ? HostState::kNoReply : HostState::kAnswered);
      }
    }
  }

  const PingResult& result() const { return result_; }

 private:
  bool Fail(Status status) {
    result_.status = status;
    return false;
  }

  std::vector<std::string> hosts_;
  LauncherErrors errors_ = LauncherErrors::kPassThrough;
  std::unique_ptr<ReportServer> server_;
  std::unique_ptr<Process> process_;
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
  if (!sent.delivered) return sent;
  std::vector<std::uint32_t> times(count, kNoReply);
  std::vector<HostState> states(count, HostState::kUnresolved);
  for (std::size_t k = 0; k < pinged.size(); ++k) {
    times[pinged[k]] = sent.roundTripTimes[k];
    states[pinged[k]] = sent.hostStates[k];
  }
  sent.roundTripTimes = std::move(times);
  sent.hostStates = std::move(states);
  return sent;
}

// The launchers of one sweep: each is started on the sweep's thread and
// waited for on a thread of its own.
class Launchers final : public SweepWorld {
 public:
  Launchers(const std::string& launcher, std::span<const std::string> addresses,
            std::span<const Launch> plan, std::int32_t timeoutMs, Time deadline,
            LauncherErrors errors, unsigned stops)
      : launcher_(launcher),
        addresses_(addresses),
        plan_(plan),
        timeoutMs_(timeoutMs),
        deadline_(deadline),
        errors_(errors),
        stops_(stops) {}

  ~Launchers() override { waiters_.clear(); }

  Time Now() override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(Time until) override {
    return SleepUnlessStopped(std::min(deadline_, until), stops_) && Now() < deadline_;
  }

  std::optional<Time> Start(std::size_t index) override {
    JoinEnded();
    if (failed_) return std::nullopt;
    std::vector<std::string> hosts;
    for (std::size_t host : plan_[index].hosts) hosts.push_back(addresses_[host]);
    Waited& run = runs_.emplace_back();
    if (!run.run.Start(launcher_, std::move(hosts), timeoutMs_, errors_, stops_)) {
      return std::nullopt;
    }
    const Time began = Now();
    {
      const std::lock_guard lock(mutex_);
      ++running_;
    }
    const auto finish = [this, &run] {
      run.run.Finish(deadline_);
      if (!run.run.result().delivered) failed_ = true;
      run.ended = true;
      const std::lock_guard lock(mutex_);
      --running_;
      ended_.notify_all();
    };
    try {
      waiters_.emplace_back(&run, finish);
    } catch (const std::system_error&) {
      finish();
    }
    return began;
  }

  std::size_t Running() override {
    const std::lock_guard lock(mutex_);
    return running_;
  }

  // Wakes every few milliseconds to look for a stop, which a signal handler
  // cannot announce.
  bool WaitForAnEnd() override {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(5));
    return StopCount() == stops_ && Now() < deadline_;
  }

  // The runs' results as one, once every started launcher has ended: the
  // first failure, else every host's time in the order of the hosts. A
  // sweep that stopped starting launchers has no report for the rest.
  PingResult Joined() {
    waiters_.clear();
    PingResult joined;
    joined.roundTripTimes.assign(addresses_.size(), kNoReply);
    joined.hostStates.assign(addresses_.size(), HostState::kNoReply);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      const PingResult& result = runs_[k].run.result();
      joined.launcherErrors += result.launcherErrors;
      joined.exitCode = result.exitCode;
      if (!result.delivered) {
        joined.error = result.error;
        return Unsent(std::move(joined), result.status);
      }
      for (std::size_t i = 0; i < plan_[k].hosts.size(); ++i) {
        joined.roundTripTimes[plan_[k].hosts[i]] = result.roundTripTimes[i];
        joined.hostStates[plan_[k].hosts[i]] = result.hostStates[i];
      }
    }
    if (runs_.size() < plan_.size()) {
      const bool stopped = StopCount() != stops_;
      joined.error = stopped ? "the ping was stopped" : "the sweep did not end within the limit";
      return Unsent(std::move(joined), stopped ? Status::kNoReport : Status::kLimitPassed);
    }
    joined.status = Status::kSuccess;
    joined.delivered = true;
    return joined;
  }

 private:
  struct Waited {
    Run run;
    std::atomic<bool> ended = false;
  };

  static PingResult Unsent(PingResult result, Status status) {
    result.roundTripTimes.clear();
    result.hostStates.clear();
    return Failed(std::move(result), status);
  }

  // The threads of launchers that have ended, oldest first, so that a long
  // sweep holds no more of them than run at once.
  void JoinEnded() {
    while (!waiters_.empty() && waiters_.front().first->ended) waiters_.pop_front();
  }

  const std::string& launcher_;
  std::span<const std::string> addresses_;
  std::span<const Launch> plan_;
  std::int32_t timeoutMs_;
  Time deadline_;
  LauncherErrors errors_;
  unsigned stops_;
  std::deque<Waited> runs_;
  std::deque<std::pair<Waited*, std::jthread>> waiters_;  // in the order started
  std::atomic<bool> failed_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
};

// Sweeps `addresses`, each launcher started when the plan says.
PingResult Sweep(const std::string& launcher, std::span<const std::string> addresses,
                 std::int32_t timeoutMs, std::chrono::milliseconds interval,
                 std::chrono::steady_clock::time_point deadline, LauncherErrors errors,
                 unsigned stops) {
  const auto room = [&](std::span<const std::size_t> hosts) {
    std::vector<std::string> named;
    for (std::size_t k = 0; k < std::min(hosts.size(), kMaxHosts); ++k) {
      named.push_back(addresses[hosts[k]]);
    }
    return HostsPerRun(named, launcher);
  };
  const std::vector<Launch> plan = PlanSweep(addresses.size(), interval, room);
  Launchers launchers(launcher, addresses, plan, timeoutMs, deadline, errors, stops);
  RunSweep(plan, kMostLaunchersAtOnce, launchers);
  return launchers.Joined();
}

}  // namespace

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors, std::chrono::milliseconds interval) {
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
    return Failed(std::move(result), Status::kNoReport);
  }
  std::vector<std::size_t> pinged;
  std::vector<std::string> addresses;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (!lookups.resolutions[k].ipv4) continue;
    pinged.push_back(k);
    addresses.push_back(Dotted(*lookups.resolutions[k].ipv4));
  }
  return Spread(Sweep(launcher, addresses, timeoutMs, interval, deadline, errors, stops), pinged,
                hosts.size());
}

}  // namespace varnel::caller
