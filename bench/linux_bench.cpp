// Measures the Linux launcher against its floors and against fping, inside
// the network namespace that netns-run made. Prints Markdown tables.
//   linux_bench LAUNCHER FPING
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_process.h"
#include "ping_command_line.h"
#include "varnel/ping_call.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using varnel::caller::Process;
using varnel::caller::ReportServer;

constexpr int kRuns = 7;
constexpr int kTimeoutMs = 1000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A started program. With `memory`, its end also yields its peak resident
// memory, taken by a small static parent (peak_rss) so that the bench's own
// size does not count; timed runs start the program directly.
class Measured : public Process {
 public:
  // Standard output and error go nowhere: fping reports on stderr even with -q.
  Measured(const std::vector<std::string>& argv, bool memory) {
    std::vector<char*> args;
    if (memory) args = {const_cast<char*>(VARNEL_PEAK_RSS), peakFile_.data()};
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, args[0], &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
  }
  bool Exited() override {
    if (!done_) Reap(WNOHANG);
    return done_;
  }
  void Terminate() override {}
  void Stop() override {}
  bool WaitUntil(std::chrono::steady_clock::time_point) override {
    Wait();
    return true;
  }
  std::optional<std::uint32_t> Wait() override {
    while (!done_) Reap(0);
    return status_;
  }
  std::string CapturedErrors(std::chrono::steady_clock::time_point) override { return {}; }
  long peakKiB() const {
    long kib = 0;
    if (FILE* in = std::fopen(peakFile_.c_str(), "r")) {
      if (std::fscanf(in, "%ld", &kib) != 1) kib = 0;
      std::fclose(in);
    }
    std::remove(peakFile_.c_str());
    return kib;
  }

 private:
  void Reap(int flags) {
    int status;
    if (waitpid(pid_, &status, flags) == pid_) {
      done_ = true;
      status_ = WEXITSTATUS(status);
    }
  }
  std::string peakFile_ = "/tmp/varnel-peak-" + std::to_string(getpid());
  pid_t pid_ = 0;
  bool done_ = false;
  std::uint32_t status_ = 0;
};

std::vector<std::string> Loopback(int n) {
  std::vector<std::string> hosts;
  for (int i = 0; i < n; ++i) hosts.push_back("127.0.0." + std::to_string(i % 250 + 1));
  return hosts;
}

struct Run {
  double ms;
  long peakKiB;
};

// From the launcher's start to the report read.
Run PingRun(const std::string& launcher, const std::vector<std::string>& hosts, int timeoutMs,
            bool memory) {
  varnel::caller::StartError error;
  auto server = ReportServer::Create(error);
  const auto line =
      varnel::caller::PingCommandLine(hosts, timeoutMs, server->pipename(), error.reason);
  const auto start = Clock::now();
  Measured process({launcher, *line}, memory);
  const auto report = server->Receive(process, start + std::chrono::seconds(30));
  const double ms = Ms(Clock::now() - start);
  if (process.Wait() != 0 || report.message.size() != 1024) std::fprintf(stderr, "run failed\n");
  return {ms, process.peakKiB()};
}

Run ProgramRun(const std::vector<std::string>& argv, bool memory) {
  const auto start = Clock::now();
  Measured process(argv, memory);
  process.Wait();
  return {Ms(Clock::now() - start), process.peakKiB()};
}

// Peak memory varies by about 70 KiB from run to run with what the page
// cache maps around each fault: its median takes more runs than a time's.
constexpr int kPeakRuns = 9;

// The median time of `runs` direct runs and the median peak of kPeakRuns more.
template <typename F>
Run MedianOf(int runs, F run) {
  std::vector<double> times, peaks;
  for (int i = 0; i < runs; ++i) times.push_back(run(false).ms);
  for (int i = 0; i < kPeakRuns; ++i) peaks.push_back(run(true).peakKiB);
  return {Median(times), static_cast<long>(Median(peaks))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string launcher = argv[1];
  const std::string fping = argv[2];
  const std::string silent = std::getenv("VARNEL_SILENT_HOST");

  std::printf(
      "| N | launcher ms | floor 10 ms x N | run / floor | fping ms | launcher / fping |\n");
  std::printf("|---|---|---|---|---|---|\n");
  long launcherPeak = 0, fpingPeak = 0;
  for (int n : {1, 16, 64, 65, 256}) {
    const auto hosts = Loopback(n);
    const Run ping =
        MedianOf(kRuns, [&](bool memory) { return PingRun(launcher, hosts, kTimeoutMs, memory); });
    std::vector<std::string> fpingArgs = {fping, "-q", "-c", "1",
                                          "-i",  "10", "-t", std::to_string(kTimeoutMs)};
    fpingArgs.insert(fpingArgs.end(), hosts.begin(), hosts.end());
    const Run peer = MedianOf(kRuns, [&](bool memory) { return ProgramRun(fpingArgs, memory); });
    std::printf("| %d | %.1f | %d | %.3f | %.1f | %.2f |\n", n, ping.ms, 10 * n, ping.ms / (10 * n),
                peer.ms, ping.ms / peer.ms);
    if (n == 256) launcherPeak = ping.peakKiB, fpingPeak = peer.peakKiB;
  }

  auto withSilent = Loopback(16);
  withSilent[0] = silent;
  const Run silentRun =
      MedianOf(kRuns, [&](bool memory) { return PingRun(launcher, withSilent, 500, memory); });
  std::printf(
      "\nOne silent target among 16, time-out 500 ms: %.1f ms; last send + time-out = %d ms"
      " (ratio %.3f)\n",
      silentRun.ms, 160 + 500, silentRun.ms / 660);

  // Both timed as a plain posix_spawn and wait; the floor spawns /bin/true
  // itself, the launcher spawns it in turn.
  const auto spawnAndWait = [](std::vector<std::string> argv) {
    return [argv](bool) {
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      const auto start = Clock::now();
      pid_t pid;
      posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
      waitpid(pid, nullptr, 0);
      return Run{Ms(Clock::now() - start), 0};
    };
  };
  const Run launch = MedianOf(21, spawnAndWait({launcher, "||/bin/true|||"}));
  const Run floor = MedianOf(21, spawnAndWait({"/bin/true"}));
  const Run launchMemory = MedianOf(0, [&](bool memory) {
    return ProgramRun({launcher, "||/bin/true|||"}, memory);
  });
  std::printf(
      "\nLaunch mode, start to exit, opening /bin/true: %.2f ms; posix_spawn of /bin/true"
      " and wait: %.2f ms; overhead %.2f ms\n",
      launch.ms, floor.ms, launch.ms - floor.ms);
  std::printf(
      "\nPeak resident memory: launcher, 256 targets %ld KiB; fping, 256 targets %ld KiB;"
      " launcher, launch mode %ld KiB\n",
      launcherPeak, fpingPeak, launchMemory.peakKiB);
  return 0;
}
