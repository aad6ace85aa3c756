// StopPings where a stop can miss a launcher or reach a process that is not
// one: a stop that comes while a launcher starts, more pings at once than
// a fixed table holds, and a launcher's PID taken by a stranger before the
// library has seen the launcher end. Runs inside netns-run, as root.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "required_variable.h"
#include "varnel/ping_call.h"

namespace {

std::atomic<bool> stopInsideSpawn{false};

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
  return spawn(pid, path, actions, attributes, argv, envp);
}

namespace varnel::caller {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The children of this process, whichever of its threads started them.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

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
  ASSERT_EQ(Children().size(), std::size_t(kPings)) << "not every launcher started";
  const auto stop = Clock::now();
  StopPings();
  for (auto& ping : pings) ping.join();
  EXPECT_LT(Clock::now() - stop, 5s) << "some launcher waited out its time-out";
  for (const PingResult& result : results) EXPECT_FALSE(result.delivered);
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
