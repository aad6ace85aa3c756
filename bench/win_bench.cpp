// Measures the Windows launcher (under Wine) against its floor: from the
// launcher's start to the report read, through a real named pipe.
//   win_bench LAUNCHER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher_process.h"
#include "ping_command_line.h"
#include "varnel/ping_call.h"

// Prints one table row for each host count, then times a launcher given an empty command line, so
// that Wine's own starting cost can be told apart from the pinging.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string launcher = argv[1];
  std::printf("| N | launcher ms | floor 10 ms x N | run / floor |\n|---|---|---|---|\n");
  for (int n : {1, 16, 64, 65, 256}) {
    std::vector<std::string> hosts;
    for (int i = 0; i < n; ++i) hosts.push_back("127.0.0." + std::to_string(i % 250 + 1));
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const auto result = varnel::caller::Ping(launcher, hosts, 1000);
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      // Goes to standard error so that a failed run does not break the Markdown table on standard
      // output.
      if (!result.delivered) std::fprintf(stderr, "run failed: %s\n", result.error.c_str());
    }
    std::sort(times.begin(), times.end());
    // With seven sorted times this is index 3, the true middle, so one slow run does not move the
    // figure.
    const double median = times[times.size() / 2];
    std::printf("| %d | %.1f | %d | %.3f |\n", n, median, 10 * n, median / (10 * n));
  }
  // What Wine itself costs: the launcher started with nothing to do.
  std::vector<double> idle;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    varnel::caller::StartError error;
    // The wait is part of the timed span, so the figure covers start to exit.
    varnel::caller::Process::Start(launcher, "", varnel::caller::LauncherErrors::kPassThrough,
                                   error)
        ->Wait();
    idle.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(idle.begin(), idle.end());
  std::printf(
      "\nStarting the launcher under Wine with nothing to do takes %.1f ms, which every"
      " run above includes.\n",
      idle[idle.size() / 2]);
  return 0;
}
