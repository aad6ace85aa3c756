#include "ping_call.h"

namespace varnel::caller {

std::optional<std::string> HostError(const std::string& host) {
  if (host.find('|') == std::string::npos) return std::nullopt;
  return "a host must not hold \"|\": " + host;
}

std::optional<std::string> PingCommandLine(std::span<const std::string> hosts,
                                           std::int32_t timeoutMs, const std::string& pipename,
                                           std::string& error) {
  if (hosts.empty() || hosts.size() > kMaxHosts) {
    error = "between 1 and " + std::to_string(kMaxHosts) + " hosts, not " +
            std::to_string(hosts.size());
    return std::nullopt;
  }
  std::string commandLine = "ICMP|" + std::to_string(timeoutMs) + "|" + pipename + "|";
  for (const std::string& host : hosts) {
    if (auto hostError = HostError(host)) {
      error = std::move(*hostError);
      return std::nullopt;
    }
    commandLine += host + "|";
  }
  return commandLine;
}

PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs, std::optional<std::chrono::milliseconds> limit,
                LauncherErrors errors) {
  PingResult result;
  if (timeoutMs < 0) {
    result.error = "the time-out must not be negative";
    return result;
  }
  auto server = ReportServer::Create(result.error);
  if (!server) return result;
  const auto commandLine = PingCommandLine(hosts, timeoutMs, server->pipename(), result.error);
  if (!commandLine) return result;
  const auto deadline = limit ? std::chrono::steady_clock::now() + *limit
                              : std::chrono::steady_clock::time_point::max();
  auto process = Process::Start(launcher, *commandLine, errors);
  if (!process) {
    result.error = "cannot start " + launcher;
    return result;
  }
  const Report report = server->Receive(*process, deadline);
  if (!report.connected && !process->Exited()) process->Terminate();
  result.exitCode = process->Wait();
  result.launcherErrors = process->CapturedErrors();
  if (report.message.size() != kReportSize) {
    result.error = report.connected ? "the report was not 1024 bytes" : "no report arrived";
  } else if (*result.exitCode != 0) {
    result.error = "the launcher failed";
  } else {
    result.delivered = true;
    result.roundTripTimes = DecodeReport(report.message, hosts.size());
  }
  return result;
}

}  // namespace varnel::caller
