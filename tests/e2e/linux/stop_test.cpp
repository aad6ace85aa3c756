// StopPings where a stop can miss a launcher or reach a process that is not
// one: a stop that comes while a launcher starts, more pings at once than
// a fixed table holds, and a launcher's PID taken by a stranger before the
// library has seen the launcher end. Runs inside netns-run, as root.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/children.h"
#include "required_variable.h"
#include "varnel/ping_call.h"

namespace {

std::atomic<bool> stopInsideSpawn{false};
// SIGTERM to this process as soon as the launcher exists, before the
// library has had a moment to name it.
std::atomic<bool> signalAfterSpawn{false};

}  // namespace

// The library's spawn, with a stop made inside it when a test asks: after
// the ping has begun, before its launcher exists for anyone to stop.
extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
  static const auto spawn = reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, "posix_spawn"));
  if (stopInsideSpawn.exchange(false)) varnel::caller::StopPings();
  const int failed = spawn(pid, path, actions, attributes, argv, envp);
  if (signalAfterSpawn.exchange(false)) kill(getpid(), SIGTERM);
  return failed;
}

namespace varnel::caller {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using varnel::e2e::Children;

TEST(StopPings, StopsALauncherThatWasStartingWhenTheStopCame) {
  stopInsideSpawn = true;
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, {{e2e::SilentHost()}}, 3000);
  EXPECT_FALSE(stopInsideSpawn) << "the launcher was not started through posix_spawn";
  EXPECT_FALSE(result.delivered);
  EXPECT_LT(Clock::now() - start, 2s) << "the launcher waited out its time-out";
}

TEST(StopPings, StopsEveryLauncherHoweverManyRunAtOnce) {
  constexpr int kPings = 80;
  std::vector<PingResult> results(kPings);
  std::vector<std::thread> pings;
  for (int i = 0; i < kPings; ++i) {
    pings.emplace_back(
        [&results, i] { results[i] = Ping(VARNEL_LAUNCHER, {{e2e::SilentHost()}}, 8000); });
  }
  for (int waited = 0; Children().size() < kPings && waited < 1000; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  const std::size_t started = Children().size();
  const auto stop = Clock::now();
  StopPings();
  for (auto& ping : pings) ping.join();
  EXPECT_EQ(started, std::size_t(kPings)) << "not every launcher started";
  EXPECT_LT(Clock::now() - stop, 5s) << "some launcher waited out its time-out";
  for (const PingResult& result : results) EXPECT_FALSE(result.delivered);
}

// More hosts than one launcher takes: launchers hand over every 2.56 s
// (256 hosts at 10 ms). A stop, in the middle of a launcher's sends or in
// the last milliseconds before the next one starts, ends the sweep at once
// and no launcher starts after it.
class StopDuringASweep : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(StopDuringASweep, ReturnsAtOnceAndStartsNoFurtherLauncher) {
  const std::vector<std::string> hosts(600, e2e::SilentHost());
  std::atomic<bool> returned = false;
  std::thread ping([&] {
    EXPECT_FALSE(Ping(VARNEL_LAUNCHER, hosts, 3000).delivered);
    returned = true;
  });
  std::this_thread::sleep_for(GetParam());
  StopPings();
  const auto stop = Clock::now();
  while (!returned && Clock::now() - stop < 5s) std::this_thread::sleep_for(1ms);
  const auto tookToReturn = Clock::now() - stop;
  ping.join();
  EXPECT_LT(tookToReturn, 500ms) << "the sweep went on after the stop";
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Children().empty()) << "a launcher started after the stop";
}

INSTANTIATE_TEST_SUITE_P(Offsets, StopDuringASweep,
                         testing::Values(1500ms, 2530ms, 2550ms, 2560ms, 2570ms));

// A program that stops its pings from a signal handler and ends at once, as
// varnel-ping does on SIGTERM: whenever the signal comes, hand-overs and
// the moment right after a launcher's spawn included, no launcher outlives
// it. The orphans it might leave come to this process (a child subreaper),
// where they can be counted. Without `signalAfter` the program signals
// itself from inside the spawn.
int LaunchersLeftBehind(std::optional<std::chrono::milliseconds> signalAfter) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t program = fork();
  if (program == 0) {
    signal(SIGTERM, [](int) {
      StopPings();
      _exit(0);
    });
    signalAfterSpawn = !signalAfter;
    const std::vector<std::string> hosts(600, e2e::SilentHost());
    Ping(VARNEL_LAUNCHER, hosts, 3000);
    _exit(1);
  }
  if (signalAfter) {
    std::this_thread::sleep_for(*signalAfter);
    kill(program, SIGTERM);
  }
  waitpid(program, nullptr, 0);
  // A launcher asked to stop hands over what it has and ends, which takes a
  // launcher under the sanitizers a while; one that was never asked would
  // run to its time-out, seconds later.
  for (const auto giveUp = Clock::now() + 1s; Clock::now() < giveUp;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (Children().empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  const int left = static_cast<int>(Children().size());
  for (const pid_t orphan : Children()) kill(orphan, SIGKILL);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  return left;
}

TEST(StopPings, AProgramThatStopsAndEndsLeavesNoLauncher) {
  EXPECT_EQ(LaunchersLeftBehind(std::nullopt), 0) << "SIGTERM right after the spawn";
  for (const auto after : {1000ms, 2545ms, 2555ms, 2560ms, 2565ms}) {
    EXPECT_EQ(LaunchersLeftBehind(after), 0) << "SIGTERM after " << after.count() << " ms";
  }
}

// In a PID namespace of its own, where the next PID can be chosen: the
// launcher ends and is reaped at once (SIGCHLD ignored), a stranger takes
// its PID before the library has looked, and a stop comes. 0: the stranger
// lives; 1: it was killed; 77: the PID could not be handed on.
int StopAfterThePidIsTaken() {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", 0, nullptr) != 0) {
    return 77;
  }
  signal(SIGCHLD, SIG_IGN);
  setenv("VARNEL_STAND_IN", "vanish", 1);
  std::thread ping([] { Ping(VARNEL_STAND_IN_LAUNCHER, {{"127.0.0.1"}}, 100); });
  pid_t launcher = 0;
  for (int waited = 0; launcher == 0 && waited < 2000; ++waited) {
    const auto children = Children();
    if (!children.empty()) launcher = children.front();
    std::this_thread::sleep_for(1ms);
  }
  while (launcher != 0 && kill(launcher, 0) == 0) std::this_thread::sleep_for(100us);
  std::ofstream("/proc/sys/kernel/ns_last_pid") << launcher - 1 << std::flush;
  const pid_t stranger = fork();
  if (stranger == 0) {
    sleep(5);
    _exit(0);
  }
  int outcome = 77;
  if (launcher != 0 && stranger == launcher) {
    StopPings();
    std::this_thread::sleep_for(100ms);
    outcome = kill(stranger, 0) == 0 ? 0 : 1;
  }
  kill(stranger, SIGKILL);
  ping.join();
  return outcome;
}

TEST(StopPings, NeverReachesAStrangerThatTookTheLaunchersPid) {
  const pid_t outer = fork();
  if (outer == 0) {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(77);
    const pid_t first = fork();
    if (first == 0) _exit(StopAfterThePidIsTaken());
    int status = 0;
    waitpid(first, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  waitpid(outer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no PID namespace whose next PID can be chosen";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stop killed the process that took the launcher's PID";
}

}  // namespace
}  // namespace varnel::caller
