#include "ping_call.h"
#include "command_line_room.h"
#include "platform/resolver.h"
#include "platform/sockets.h"
#include "stop_list.h"

#include <algorithm>
#include <string_view>

namespace varnel::caller {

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

PingResult Failed(PingResult result, Status status) {
  result.status = status;
  return result;
}

}  // namespace

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors) {
  const unsigned stopsBefore = StopCount();
  PingResult result;
  if (timeoutMs < 0) {
    result.error = "the time-out must not be negative";
    return Failed(result, Status::kBadArgument);
  }
  if (launcher.empty()) {
    result.error = "no varnel-launch found: set VARNEL_LAUNCH to its path";
    return Failed(result, Status::kNoLauncher);
  }
  auto server = ReportServer::Create(result.error);
  if (!server) return Failed(result, Status::kCannotStart);
  const auto commandLine = PingCommandLine(hosts, timeoutMs, server->pipename(), result.error);
  if (!commandLine) return Failed(result, Status::kBadArgument);
  const std::size_t units = CommandLineUnits(*commandLine), room = CommandLineRoom(launcher);
  if (units > room) {
    result.error = "the hosts do not fit one command line: " + std::to_string(units) +
                   " characters of at most " + std::to_string(room);
    return Failed(result, Status::kBadArgument);
  }
  const auto deadline = Deadline(limit);
  auto process = Process::Start(launcher, *commandLine, errors, result.error);
  if (!process) return Failed(result, Status::kCannotStart);
  // A stop that came while the launcher was being started could not see it.
  if (StopCount() != stopsBefore) process->Terminate();
  const Report report = server->Receive(*process, deadline);
  const bool ended = process->WaitUntil(deadline);
  if (!ended) process->Terminate();
  result.exitCode = process->Wait();
  const std::string launcherErrors = process->CapturedErrors(deadline);
  if (errors == LauncherErrors::kCapture) result.launcherErrors = launcherErrors;
  const auto refusal = IcmpRefusal(launcherErrors);
  if (!ended) {
    result.error = "the launcher did not end within the limit";
    return Failed(result, Status::kLimitPassed);
  }
  if (refusal) {
    result.error = "the launcher may not open an ICMP socket (" + *refusal + ")";
    return Failed(result, Status::kIcmpRefused);
  }
  if (report.message.size() != kReportSize) {
    result.error = report.connected ? "the report was not 1024 bytes" : "no report arrived";
    return Failed(result, Status::kNoReport);
  }
  if (result.exitCode.value_or(0) != 0) {
    result.error = "the launcher failed";
    return Failed(result, Status::kLauncherFailed);
  }
  result.status = Status::kSuccess;
  result.delivered = true;
  result.roundTripTimes = DecodeReport(report.message, hosts.size());
  result.hostStates = HostStates(hosts, result.roundTripTimes, launcherErrors);
  return result;
}

}  // namespace varnel::caller
