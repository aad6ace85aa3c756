#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string_view>

#include "hosts_file.h"
#include "icmp_fix.h"
#include "options.h"
#include "output.h"
#include "ping_command_line.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

// The hosts named on the command line, then those of the hosts file.
bool CollectHosts(Options& options, std::FILE* err) {
  if (!options.hostsFile) return true;
  std::ifstream file;
  if (*options.hostsFile != "-") {
    file.open(*options.hostsFile);
    if (!file) {
      std::fprintf(err, "varnel-ping: cannot read %s: %s\n", options.hostsFile->c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  for (std::string& host : ReadHosts(file.is_open() ? file : std::cin)) {
    if (auto hostError = caller::HostError(host)) {
      std::fprintf(err, "varnel-ping: %s (in %s)\n", hostError->c_str(),
                   options.hostsFile->c_str());
      return false;
    }
    options.hosts.push_back(std::move(host));
  }
  if (options.hosts.empty()) std::fprintf(err, "varnel-ping: no host given\n");
  return !options.hosts.empty();
}

// What was said on standard error so far: each diagnostic once per run,
// not once per round.
struct Said {
  std::set<std::string> unresolved;
  std::set<std::string> sendFailures;
};

constexpr std::string_view kSendFailed = "PingBatch: IcmpSendEcho2 failed with ";

// The launcher's own lines, said in varnel-ping's words: a send to a host
// whose name did not resolve fails, and the host is named instead; any
// other failed send is said once with its reason. Lines of any other kind
// pass as they are.
void SayLauncherErrors(const std::string& launcherErrors, std::size_t unresolvedInBatch, Said& said,
                       std::FILE* err) {
  std::vector<std::string> reasons;
  std::istringstream lines(launcherErrors);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == "\r") continue;
    if (line.starts_with(kSendFailed)) {
      reasons.push_back(line.substr(kSendFailed.size()));
    } else {
      std::fprintf(err, "%s\n", line.c_str());
    }
  }
  if (reasons.size() <= unresolvedInBatch) return;
  for (std::string& reason : reasons) {
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    if (said.sendFailures.insert(reason).second) {
      std::fprintf(err, "varnel-ping: error while sending ping: %s\n", reason.c_str());
    }
  }
}

// One round over every host: the library sweeps them, as many launchers as
// they need. False, with the reason written, when the round failed.
bool PingRound(const std::string& launcher, const Options& options, std::vector<HostStats>& stats,
               Said& said, std::FILE* err) {
  const std::vector<std::string>& hosts = options.hosts;
  const caller::PingResult result = caller::Ping(launcher, hosts, options.timeoutMs, std::nullopt,
                                                 caller::LauncherErrors::kCapture);
  if (result.status == caller::Status::kIcmpRefused) {
    std::fprintf(err, "varnel-ping: %s; %s\n", result.error.c_str(), IcmpFix(launcher).c_str());
    return false;
  }
  if (!result.delivered) {
    std::fputs(result.launcherErrors.c_str(), err);
    std::fprintf(err, "varnel-ping: %s\n", result.error.c_str());
    return false;
  }
  std::size_t unresolved = 0;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (result.hostStates[k] != caller::HostState::kUnresolved) continue;
    ++unresolved;
    if (said.unresolved.insert(hosts[k]).second) {
      std::fprintf(err, "varnel-ping: %s: cannot resolve\n", Shown(hosts[k]).c_str());
    }
  }
  SayLauncherErrors(result.launcherErrors, unresolved, said, err);
  for (std::size_t k = 0; k < hosts.size(); ++k) stats[k].Add(result.roundTripTimes[k]);
  return true;
}

std::string Format(const Options& options, const std::vector<std::string>& hosts,
                   const std::vector<HostStats>& stats) {
  if (options.show == Show::kAlive || options.show == Show::kUnreachable) {
    if (!options.json) return FormatNames(hosts);
  }
  if (options.count > 0) {
    return options.json ? FormatStatsJson(hosts, stats) : FormatStatsTable(hosts, stats);
  }
  std::vector<std::uint32_t> times;
  for (const HostStats& s : stats) times.push_back(s.last());
  return options.json ? FormatJson(hosts, times) : FormatTable(hosts, times);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  auto options = ParseOptions(args, error);
  if (!options) {
    std::fprintf(err, "varnel-ping: %s (see --help)\n", error.c_str());
    return kWrongCall;
  }
  if (options->help || options->version) {
    std::fputs(options->help ? kUsage : "varnel-ping " VARNEL_VERSION "\n", out);
    return kAllAnswered;
  }
  if (!CollectHosts(*options, err)) return kWrongCall;
  const std::string launcher =
      options->launcher.empty() ? caller::DefaultLauncher() : options->launcher;
  if (launcher.empty()) {
    std::fprintf(err,
                 "varnel-ping: cannot find varnel-launch: give --launcher PATH or set "
                 "VARNEL_LAUNCH\n");
    return kRunFailed;
  }

  std::vector<HostStats> stats(options->hosts.size());
  Said said;
  for (std::uint32_t round = 0; round < std::max(options->count, 1u); ++round) {
    if (!PingRound(launcher, *options, stats, said, err)) return kRunFailed;
  }

  std::vector<std::string> shownHosts;
  std::vector<HostStats> shownStats;
  for (std::size_t i = 0; i < stats.size(); ++i) {
    const bool shown = options->show == Show::kAll ||
                       (options->show == Show::kAlive && stats[i].answered()) ||
                       (options->show == Show::kUnreachable && !stats[i].answered());
    if (!shown) continue;
    shownHosts.push_back(options->hosts[i]);
    shownStats.push_back(stats[i]);
  }
  if (options->show != Show::kNothing) {
    std::fputs(Format(*options, shownHosts, shownStats).c_str(), out);
  }
  if (!said.unresolved.empty()) return kNotFound;
  const bool allAnswered = std::ranges::all_of(stats, &HostStats::answered);
  return allAnswered ? kAllAnswered : kSomeSilent;
}

}  // namespace varnel::ping_tool
