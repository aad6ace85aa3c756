#include "varnel/ping_call.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>

#include "command_line_room.h"
#include "launcher_process.h"
#include "ping_command_line.h"
#include "platform/resolver.h"
#include "platform/sockets.h"
#include "stop_list.h"

namespace varnel::caller {

static_assert(kNoReply == varnel::kNoReply);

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

std::size_t HostsPerRun(std::span<const std::string> hosts, const std::string& launcher) {
  // The fields before the hosts at their longest: the widest time-out and a
  // pipe path as long as a Unix socket's may be (a Windows pipe name is
  // shorter).
  constexpr std::size_t kLongestPipename = 108;
  std::size_t used = CommandLineUnits("ICMP|-2147483648||") + kLongestPipename;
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

// The launcher sends a host that did not resolve to 0.0.0.0, where the send
// fails and it says so; only then are the silent hosts looked up again, to
// tell those that did not resolve.
std::vector<HostState> HostStates(std::span<const std::string> hosts,
                                  const std::vector<std::uint32_t>& roundTripTimes,
                                  const std::string& launcherErrors) {
  const bool sendFailed = launcherErrors.find(DiagnosticOf(kIcmpSendCall)) != std::string::npos;
  if (sendFailed) platform::StartSockets();
  std::vector<HostState> states;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (roundTripTimes[k] != kNoReply) {
      states.push_back(HostState::kAnswered);
    } else if (sendFailed && !platform::ResolveIpv4(hosts[k])) {
      states.push_back(HostState::kUnresolved);
    } else {
      states.push_back(HostState::kNoReply);
    }
  }
  return states;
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
  bool Start(const std::string& launcher, std::span<const std::string> hosts,
             std::int32_t timeoutMs, LauncherErrors errors, unsigned stops) {
    hosts_ = hosts;
    errors_ = errors;
    server_ = ReportServer::Create(result_.error);
    if (!server_) return Fail(Status::kCannotStart);
    const auto commandLine = PingCommandLine(hosts, timeoutMs, server_->pipename(), result_.error);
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

  // Waits for the started launcher's report and its end.
  void Finish(std::chrono::steady_clock::time_point deadline) {
    const Report report = server_->Receive(*process_, deadline);
    const bool ended = process_->WaitUntil(deadline);
    if (!ended) process_->Terminate();
    result_.exitCode = process_->Wait();
    const std::string launcherErrors = process_->CapturedErrors(deadline);
    if (errors_ == LauncherErrors::kCapture) result_.launcherErrors = launcherErrors;
    const auto refusal = IcmpRefusal(launcherErrors);
    if (!ended) {
      result_.error = "the launcher did not end within the limit";
      Fail(Status::kLimitPassed);
    } else if (refusal) {
      result_.error = "the launcher may not open an ICMP socket (" + *refusal + ")";
      Fail(Status::kIcmpRefused);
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
      result_.hostStates = HostStates(hosts_, result_.roundTripTimes, launcherErrors);
    }
  }

  const PingResult& result() const { return result_; }

 private:
  bool Fail(Status status) {
    result_.status = status;
    return false;
  }

  std::span<const std::string> hosts_;
  LauncherErrors errors_ = LauncherErrors::kPassThrough;
  std::unique_ptr<ReportServer> server_;
  std::unique_ptr<Process> process_;
  PingResult result_;
};

// The runs' results as one: the first failure, else every host's time in
// the order of the hosts; a ping stopped before its last run started has
// no report for the rest.
PingResult Joined(const std::vector<Run>& runs, std::size_t planned) {
  PingResult joined;
  for (const Run& run : runs) {
    const PingResult& result = run.result();
    joined.launcherErrors += result.launcherErrors;
    if (!result.delivered) {
      joined.status = result.status;
      joined.error = result.error;
      joined.exitCode = result.exitCode;
      joined.roundTripTimes.clear();
      joined.hostStates.clear();
      return joined;
    }
    joined.exitCode = result.exitCode;
    joined.roundTripTimes.insert(joined.roundTripTimes.end(), result.roundTripTimes.begin(),
                                 result.roundTripTimes.end());
    joined.hostStates.insert(joined.hostStates.end(), result.hostStates.begin(),
                             result.hostStates.end());
  }
  if (runs.size() < planned) {
    joined.error = "the ping was stopped";
    joined.roundTripTimes.clear();
    joined.hostStates.clear();
    return Failed(joined, Status::kNoReport);
  }
  joined.status = Status::kSuccess;
  joined.delivered = true;
  return joined;
}

}  // namespace

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors) {
  PingResult result;
  if (timeoutMs < 0) {
    result.error = "the time-out must not be negative";
    return Failed(result, Status::kBadArgument);
  }
  if (hosts.empty()) {
    result.error = "no host given";
    return Failed(result, Status::kBadArgument);
  }
  for (const std::string& host : hosts) {
    if (auto hostError = HostError(host)) {
      result.error = std::move(*hostError);
      return Failed(result, Status::kBadArgument);
    }
  }
  if (launcher.empty()) {
    result.error = "no varnel-launch found: set VARNEL_LAUNCH to its path";
    return Failed(result, Status::kNoLauncher);
  }
  const auto deadline = Deadline(limit);
  std::vector<std::span<const std::string>> batches;
  for (std::size_t first = 0, count; first < hosts.size(); first += count) {
    count = HostsPerRun(hosts.subspan(first), launcher);
    batches.push_back(hosts.subspan(first, count));
  }
  // Each run is waited for on a thread of its own while the next starts as
  // the one before sends its last request; the last is waited for here.
  std::vector<Run> runs(batches.size());
  std::vector<std::jthread> waiters;
  std::atomic<bool> failed = false;
  const unsigned stops = StopCount();
  for (std::size_t k = 0; k < batches.size(); ++k) {
    const auto started = std::chrono::steady_clock::now();
    if (failed || !runs[k].Start(launcher, batches[k], timeoutMs, errors, stops)) {
      runs.resize(failed ? k : k + 1);
      break;
    }
    const auto finish = [&run = runs[k], deadline, &failed] {
      run.Finish(deadline);
      if (!run.result().delivered) failed = true;
    };
    if (k + 1 == batches.size()) {
      finish();
      break;
    }
    try {
      waiters.emplace_back(finish);
    } catch (const std::system_error&) {
      finish();
    }
    const auto next = started + std::chrono::microseconds(kSendSpacingUs * batches[k].size());
    if (!SleepUnlessStopped(std::min(deadline, next), stops)) {
      runs.resize(k + 1);
      break;
    }
  }
  waiters.clear();
  return Joined(runs, batches.size());
}

}  // namespace varnel::caller
