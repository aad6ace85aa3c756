#include "run_output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "fping_output.h"
#include "interval_output.h"
#include "output.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

// The time of day, HH:MM:SS, as fping stamps its reports.
std::string TimeOfDay() {
  char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", local);
  }
  return stamp;
}

// -Q: once its seconds have passed since the last, a report of the probes
// since then (or, cumulative, since the start): fping's lines on standard
// error, or with -N netdata's on standard output.
void ReportInterval(Session& run) {
  const Options& options = run.options;
  if (options.summaryEverySeconds == 0 || Clock::now() < run.nextReport) return;
  run.nextReport += std::chrono::seconds(options.summaryEverySeconds);
  IntervalReport report{{}, {}, run.width, TimeOfDay(), !run.reported, OutagePeriodMs(options)};
  for (std::size_t host : Resolved(run, false)) {
    report.names.push_back(Name(run, host));
    report.stats.push_back(options.summaryCumulative
                               ? run.intervalHeard->WithHeard(host, run.stats[host])
                               : run.interval[host]);
    run.interval[host] = HostStats();
  }
  run.reported = true;
  std::FILE* to = options.netdata ? run.out : run.err;
  std::fputs((options.netdata ? NetdataLines(report) : FpingIntervalLines(report)).c_str(), to);
  std::fflush(to);
}

// Whether -a or -u keeps the host in what is printed: -u names the hosts
// that resolved and gave no reply.
bool Listed(const Session& run, std::size_t host) {
  const bool answered = run.stats[host].answered();
  switch (run.options.show) {
    case Show::kAlive:
      return answered;
    case Show::kUnreachable:
      return !answered && !run.unresolved[host];
    default:
      return true;
  }
}

}  // namespace

void PrintSummarySoFar(const Session& run) {
  std::fprintf(run.err, "\n[%s]\n", TimeOfDay().c_str());
  for (std::size_t host : Resolved(run, false)) {
    std::fputs(
        CountSummary(Name(run, host), run.width, run.stats[host], OutagePeriodMs(run.options))
            .c_str(),
        run.err);
  }
  std::fflush(run.err);
}

void ReportOnTime(Session& run, std::stop_token stop) {
  std::mutex sleeping;
  std::condition_variable_any woken;
  std::unique_lock asleep(sleeping);
  for (;;) {
    Clock::time_point due;
    {
      const std::lock_guard held(run.lock);
      ReportInterval(run);
      due = run.nextReport;
    }
    if (woken.wait_until(asleep, stop, due, [] { return false; }) || stop.stop_requested()) return;
  }
}

void PrintSummary(const Session& run) {
  const Options& options = run.options;
  if (options.json) {
    std::vector<std::string> hosts;
    std::vector<HostStats> shown;
    for (std::size_t host : Resolved(run, false)) {
      if (!Listed(run, host)) continue;
      hosts.push_back(Name(run, host));
      shown.push_back(run.stats[host]);
    }
    std::fputs(FormatStatsJson(hosts, shown).c_str(), run.out);
    return;
  }
  const std::vector<std::size_t> resolved = Resolved(run, false);
  // A blank line parts the summary from the probes' lines, where there are any.
  const bool probeLines = options.show == Show::kAll && !options.quiet;
  if (probeLines && !resolved.empty() && run.stats[resolved.front()].sent() > 0) {
    std::fputs("\n", run.err);
  }
  for (std::size_t host : resolved) {
    const std::string& name = Name(run, host);
    std::fputs(
        options.probes
            ? ProbesSummary(name, run.width, run.stats[host]).c_str()
            : CountSummary(name, run.width, run.stats[host], OutagePeriodMs(options)).c_str(),
        run.err);
  }
}

void PrintHosts(const Session& run) {
  const Options& options = run.options;
  if (options.quiet && options.show == Show::kAll) return;
  std::vector<std::string> hosts;
  std::vector<std::uint32_t> times;
  std::vector<bool> unresolved, notPinged;
  for (std::size_t host = 0; host < run.stats.size(); ++host) {
    const HostStats& stats = run.stats[host];
    if (!Listed(run, host)) continue;
    if (options.fpingForm() && !options.json) {
      if (!run.unresolved[host] && !run.saidAlive[host]) {
        std::fputs(AliveLine(Name(run, host), stats, options.show, options.elapsed).c_str(),
                   run.out);
      }
      continue;
    }
    hosts.push_back(Name(run, host));
    times.push_back(stats.answered() ? stats.last() : caller::kNoReply);
    unresolved.push_back(run.unresolved[host]);
    notPinged.push_back(run.notPinged[host]);
  }
  if (options.fpingForm() && !options.json) return;
  std::fputs((options.json ? FormatJson(hosts, times, unresolved, notPinged)
                           : FormatTable(hosts, times, unresolved, notPinged))
                 .c_str(),
             run.out);
}

int ExitStatus(const Session& run) {
  if (std::ranges::find(run.unresolved, true) != run.unresolved.end()) return kNotFound;
  const std::vector<std::size_t> resolved = Resolved(run, false);
  const bool allAnswered =
      std::ranges::all_of(resolved, [&](std::size_t k) { return run.stats[k].answered(); });
  return allAnswered ? kAllAnswered : kSomeSilent;
}

}  // namespace varnel::ping_tool
