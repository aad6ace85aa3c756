// Many runs in a row and several callers at once, through the caller
// library, inside netns-run. Every report must arrive and be right.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "required_variable.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(Soak, ThousandRunsInARow) {
  const std::vector<std::string> hosts = {"127.0.0.1", varnel::e2e::SilentHost()};
  constexpr int kRuns = 1000;
  constexpr int kTimeoutMs = 50;
  // A run takes its sends, its time-out and the start of a process. The
  // usual run stays well within a bound that a wait of a second too many
  // (a report held back until the launcher's end) would pass; one run of a
  // thousand on a loaded machine may be held up longer (1.2 s was seen
  // with a second test run beside it), but never as long as a hang.
  const auto usualBound = std::chrono::milliseconds(10 * 2 + kTimeoutMs + 500);
  const auto bound = 5s;
  std::vector<Clock::duration> took;
  int delivered = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const PingResult result = Ping(VARNEL_LAUNCHER, hosts, kTimeoutMs);
    took.push_back(Clock::now() - start);
    if (result.delivered && result.roundTripTimes[0] < 50 && result.roundTripTimes[1] == kNoReply) {
      ++delivered;
    } else {
      ADD_FAILURE() << "run " << run << ": " << result.error;
    }
  }
  std::ranges::sort(took);
  const Clock::duration usual = took[took.size() / 2], slowest = took.back();
  const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  RecordProperty("delivered", delivered);
  RecordProperty("slowest_ms", static_cast<int>(slowestMs));
  std::printf("%d of %d reports right; slowest run %lld ms against a bound of %lld ms\n", delivered,
              kRuns, static_cast<long long>(slowestMs), static_cast<long long>(bound.count()));
  EXPECT_EQ(delivered, kRuns);
  EXPECT_LT(usual, usualBound);
  EXPECT_LT(slowest, bound);
}

// Each caller's hosts are silent at other places, so a report that carried
// another caller's results would show it.
TEST(Soak, EightCallersAtOnce) {
  constexpr int kCallers = 8;
  constexpr int kHosts = 32;
  const std::string silent = varnel::e2e::SilentHost();
  std::vector<PingResult> results(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      std::vector<std::string> hosts;
      for (int k = 0; k < kHosts; ++k) {
        hosts.push_back(k % kCallers == c ? silent : "127.0.0." + std::to_string(k + 1));
      }
      results[c] = Ping(VARNEL_LAUNCHER, hosts, 300);
    });
  }
  for (auto& caller : callers) caller.join();
  for (int c = 0; c < kCallers; ++c) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(results[c].delivered) << results[c].error;
    for (int k = 0; k < kHosts; ++k) {
      if (k % kCallers == c) {
        EXPECT_EQ(results[c].roundTripTimes[k], kNoReply) << k;
      } else {
        EXPECT_NE(results[c].roundTripTimes[k], kNoReply) << k;
      }
    }
  }
}

}  // namespace
}  // namespace varnel::caller
