// The caller library against launchers that misbehave (a stand-in) and in
// programs whose children are reaped for them.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ping_call.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::vector<std::string> kOneHost = {"127.0.0.1"};

// With a limit the call returns by then, whatever the launcher does after
// it connected; the launcher is stopped and the call fails.
TEST(Caller, LimitHoldsOnceTheLauncherHasConnected) {
  for (const char* behaviour : {"stall", "linger"}) {
    SCOPED_TRACE(behaviour);
    setenv("VARNEL_STAND_IN", behaviour, 1);
    const auto start = Clock::now();
    const PingResult result = Ping(VARNEL_STAND_IN_LAUNCHER, kOneHost, 100, 500ms);
    EXPECT_LT(Clock::now() - start, 10s) << "the stand-in gives up after 20 s";
    EXPECT_FALSE(result.delivered);
    EXPECT_FALSE(result.error.empty());
  }
  unsetenv("VARNEL_STAND_IN");
}

// Captured errors are read while the launcher runs: one that writes more
// than a pipe holds is not held up by its caller.
TEST(Caller, CapturesMoreErrorsThanAPipeHolds) {
  setenv("VARNEL_STAND_IN", "flood", 1);
  const PingResult result =
      Ping(VARNEL_STAND_IN_LAUNCHER, kOneHost, 100, 10s, LauncherErrors::kCapture);
  unsetenv("VARNEL_STAND_IN");
  EXPECT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.launcherErrors, std::string(200'000, 'e'));
}

void ReapAnyChild(int) {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// In a program whose children are reaped for it the launcher's status is
// lost; the whole report that arrived is the result all the same.
TEST(Caller, ReportCountsWhereChildrenAreReapedForTheCaller) {
  struct Case {
    const char* name;
    struct sigaction action;
  } cases[] = {{"SIGCHLD ignored", {}}, {"SA_NOCLDWAIT", {}}, {"a handler that reaps", {}}};
  cases[0].action.sa_handler = SIG_IGN;
  cases[1].action.sa_handler = SIG_DFL;
  cases[1].action.sa_flags = SA_NOCLDWAIT;
  cases[2].action.sa_handler = ReapAnyChild;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction before;
    sigaction(SIGCHLD, &c.action, &before);
    const PingResult result = Ping(VARNEL_LAUNCHER, kOneHost, 1000);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_TRUE(result.delivered) << result.error;
    ASSERT_EQ(result.roundTripTimes.size(), 1u);
    EXPECT_LT(result.roundTripTimes[0], 1000u);
  }
}

}  // namespace
}  // namespace varnel::caller
