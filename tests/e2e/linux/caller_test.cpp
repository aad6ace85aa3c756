// The caller library against launchers that misbehave (a stand-in) and in
// programs whose children are reaped for them.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "required_variable.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::vector<std::string> kOneHost = {"127.0.0.1"};

// How many more descriptors this process may open now.
int FreeDescriptors() {
  std::vector<int> taken;
  for (int fd; (fd = dup(STDIN_FILENO)) >= 0;) taken.push_back(fd);
  for (const int fd : taken) close(fd);
  return static_cast<int>(taken.size());
}

// A caller with only a few descriptors left: whatever step it runs out at
// (the report's socket, the launcher's errors, taking the report: a kernel
// without pidfds needs one fewer), the call says that this process ran
// out, never that the launcher sent nothing, and gives back every
// descriptor it took.
TEST(Caller, OutOfDescriptorsItSaysSoAndLeaksNone) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  GTEST_SKIP() << "the sanitizers test memory through a pipe of their own, and report errors "
                  "that are not there in a process without descriptors";
#endif
#endif
  for (const int left : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << left << " descriptors left");
    std::vector<int> taken;
    for (int fd; (fd = dup(STDIN_FILENO)) >= 0;) taken.push_back(fd);
    for (int k = 0; k < left && !taken.empty(); ++k) {
      close(taken.back());
      taken.pop_back();
    }
    const PingResult result = Ping(VARNEL_LAUNCHER, kOneHost, 100);
    const int freed = FreeDescriptors();
    for (const int fd : taken) close(fd);
    EXPECT_EQ(freed, left) << "descriptors leaked";
    if (left == 0) {
      EXPECT_EQ(result.status, Status::kNoDescriptors);
    }
    if (result.status == Status::kSuccess) continue;
    EXPECT_EQ(result.status, Status::kNoDescriptors) << result.error;
    const bool said = result.error.find("Too many open files") != std::string::npos ||
                      result.error.find("ran out of file descriptors") != std::string::npos;
    EXPECT_TRUE(said) << result.error;
  }
}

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

// A launcher may leave a child behind that holds its standard error open
// for long after the report: with a limit the call still returns by then.
TEST(Caller, CaptureEndsByTheLimitWhenAChildHoldsTheErrors) {
  setenv("VARNEL_STAND_IN", "leave", 1);
  const auto start = Clock::now();
  const PingResult result =
      Ping(VARNEL_STAND_IN_LAUNCHER, kOneHost, 100, 2s, LauncherErrors::kCapture);
  unsetenv("VARNEL_STAND_IN");
  EXPECT_LT(Clock::now() - start, 10s) << "the child holds the errors for 20 s";
  EXPECT_TRUE(result.delivered) << result.error;
}

// A limit too large for the clock is no limit, not a deadline already past.
TEST(Caller, LimitBeyondTheClockIsNoLimit) {
  for (const auto limit :
       {std::chrono::milliseconds::max(), std::chrono::milliseconds(INT64_MAX / 1000)}) {
    const PingResult result = Ping(VARNEL_LAUNCHER, kOneHost, 1000, limit);
    EXPECT_TRUE(result.delivered) << result.error;
  }
}

// Why a ping could not start: the system's reason, or hosts that no command
// line can hold.
TEST(Caller, SaysWhyTheLauncherDidNotStart) {
  struct Case {
    const char* name;
    std::string launcher;
    std::vector<std::string> hosts;
    std::string error;
  } const cases[] = {
      {"no such file", "/nonexistent/varnel-launch", kOneHost,
       "cannot start /nonexistent/varnel-launch: No such file or directory"},
      {"a directory", "/tmp", kOneHost, "cannot start /tmp: Permission denied"},
      {"a host longer than a command line",
       VARNEL_LAUNCHER,
       {std::string(200'000, 'a')},
       "a host does not fit one command line: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PingResult result =
        Ping(c.launcher, c.hosts, 100, std::nullopt, LauncherErrors::kDiscard);
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.error.substr(0, c.error.size()), c.error);
  }
  const std::vector<std::string> longHost = {std::string(200'000, 'a')};
  EXPECT_TRUE(
      Ping(VARNEL_LAUNCHER, longHost, 100).error.ends_with(" characters of at most 131071"));
}

// An argument that cannot make a ping is found before anything is sent,
// wherever it stands in a sweep: no launcher pings the hosts before it.
TEST(Caller, AnArgumentErrorAnywhereSendsNothing) {
  std::vector<std::string> hosts(300, "127.0.0.1");
  hosts.push_back(std::string(200'000, 'a'));
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 1000);
  EXPECT_EQ(result.status, Status::kBadArgument);
  EXPECT_LT(Clock::now() - start, 1s) << "a launcher ran before the refusal";
}

// The default launcher is never one that a relative or empty PATH folder
// names: those name whatever the current directory is.
TEST(Caller, DefaultLauncherTakesOnlyAbsolutePathFolders) {
  const std::string here = testing::TempDir() + "varnel-relative-path";
  mkdir(here.c_str(), 0700);
  const std::string planted = here + "/varnel-launch";
  std::ofstream(planted) << "#!/bin/sh\n";
  chmod(planted.c_str(), 0700);
  const std::string path = std::getenv("PATH");
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  ASSERT_EQ(chdir(here.c_str()), 0);
  unsetenv("VARNEL_LAUNCH");
  std::string found;
  for (const char* relative : {"", ".", "./", "sub/.."}) {
    setenv("PATH", (std::string(relative) + ":/nonexistent").c_str(), 1);
    found += DefaultLauncher();
  }
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(found, "");
  std::remove(planted.c_str());
  rmdir(here.c_str());
}

// Under a process limit that leaves room for one more task, the thread
// that reads the launcher's errors takes it: the launcher then cannot
// start, and the call says why, instead of leaving a launcher running that
// nobody stops or reaps. Run as a user of its own, whom the limit binds.
TEST(Caller, NoLauncherRunsOnWhenItsErrorsCannotBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user of its own";
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kOwnUser = 54321;
    const rlimit oneMore = {2, 2};  // this process, and one more task
    if (setgid(kOwnUser) != 0 || setuid(kOwnUser) != 0 || setrlimit(RLIMIT_NPROC, &oneMore) != 0) {
      _exit(77);
    }
    const PingResult result =
        Ping(VARNEL_LAUNCHER, kOneHost, 100, std::nullopt, LauncherErrors::kCapture);
    const bool said = result.error.find("Resource temporarily unavailable") != std::string::npos;
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t left = 0;
    children >> left;
    _exit(!result.delivered && said && left == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become a user of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

// A launcher that fails says why in its own words and status, in a sweep of
// several launchers as in a run of one, never as a limit passed.
TEST(Caller, AFailingLauncherOfASweepSaysWhy) {
  struct Case {
    const char* behaviour;
    Status status;
  };
  const std::vector<std::string> hosts(300, "127.0.0.1");
  for (const Case& c : {Case{"refuse", Status::kIcmpRefused}, Case{"vanish", Status::kNoReport},
                        Case{"fail", Status::kLauncherFailed}}) {
    SCOPED_TRACE(c.behaviour);
    setenv("VARNEL_STAND_IN", c.behaviour, 1);
    const PingResult result =
        Ping(VARNEL_STAND_IN_LAUNCHER, hosts, 100, std::nullopt, LauncherErrors::kCapture);
    EXPECT_EQ(result.status, c.status) << result.error;
    EXPECT_EQ(result.error.find("limit"), std::string::npos) << result.error;
  }
  unsetenv("VARNEL_STAND_IN");
}

// The last rounds of a counted run come as each ends, as the earlier ones
// do: a silent host's rounds, a time-out apart from their starts, come a
// period apart, not all together once the last has ended.
TEST(Caller, TheLastRoundsComeAsEachEnds) {
  const std::vector<std::string> hosts = {varnel::e2e::SilentHost()};
  std::vector<Clock::time_point> came;
  const PingResult ended =
      PingRounds(VARNEL_LAUNCHER, hosts, 1000, {5, 200ms}, [&](std::uint64_t, const PingResult&) {
        came.push_back(Clock::now());
        return true;
      });
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  ASSERT_EQ(came.size(), 5u);
  // 800 ms apart when each comes as it ends; together, they came within
  // milliseconds of each other.
  EXPECT_GT(came.back() - came.front(), 500ms);
}

// A run whose sink wants no more stops its own launchers once the rounds
// begun by then are handed over (whatever the sink says of those), and no
// other ping's: a run without end beside it goes on until its own sink
// says so.
TEST(Caller, ASinkThatWantsNoMoreStopsItsOwnRunAlone) {
  const std::vector<std::string> hosts = {"127.0.0.1"};
  std::atomic<std::uint64_t> besideRounds = 0;
  std::atomic<bool> firstEnded = false;
  std::thread beside([&] {
    const PingResult ended =
        PingRounds(VARNEL_LAUNCHER, hosts, 500, {0, 50ms}, [&](std::uint64_t, const PingResult&) {
          ++besideRounds;
          return !firstEnded.load();
        });
    EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  });
  // A silent host's rounds wait out 300 ms each, six or so under way when
  // the first is handed over.
  std::uint64_t rounds = 0;
  const auto start = Clock::now();
  const PingResult ended =
      PingRounds(VARNEL_LAUNCHER, {{varnel::e2e::SilentHost()}}, 300, {0, 50ms},
                 [&](std::uint64_t, const PingResult&) { return ++rounds > 1; });
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  EXPECT_GE(rounds, 2u);
  EXPECT_LE(rounds, 20u);
  EXPECT_LT(Clock::now() - start, 5s) << "the run ended once its sink wanted no more";
  const std::uint64_t before = besideRounds;
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(besideRounds.load(), before) << "the other run goes on";
  firstEnded = true;
  beside.join();
}

// Each request's events come as they happen, named by the host's place
// among those given (a host that did not resolve has none), and every event
// of a round before the round itself; a reply's time is the round's.
TEST(Caller, EventsComeBeforeTheirRound) {
  const std::vector<std::string> hosts = {"127.0.0.1", "no-such-host.invalid",
                                          varnel::e2e::SilentHost(), "::1"};
  struct Heard {
    PingEvent event;
    std::size_t roundsBefore;
  };
  std::vector<Heard> heard;
  std::vector<PingResult> rounds;
  const PingResult ended = PingRounds(
      VARNEL_LAUNCHER, hosts, 300, {2, 100ms},
      [&](std::uint64_t, const PingResult& result) {
        rounds.push_back(result);
        return true;
      },
      [&](const PingEvent& event) {
        heard.push_back({event, rounds.size()});
      },
      LauncherErrors::kCapture, kLauncherInterval, AddressFamily::kAny);
  ASSERT_EQ(ended.status, Status::kSuccess) << ended.error;
  ASSERT_EQ(rounds.size(), 2u);
  using Kind = PingEvent::Kind;
  for (std::uint64_t round = 0; round < 2; ++round) {
    for (std::size_t host : {0u, 2u, 3u}) {
      SCOPED_TRACE(hosts[host] + " in round " + std::to_string(round));
      std::vector<PingEvent> events;
      for (const Heard& one : heard) {
        if (one.event.round != round || one.event.host != host) continue;
        events.push_back(one.event);
        EXPECT_LE(one.roundsBefore, round) << "came after its round";
      }
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].kind, Kind::kSent);
      EXPECT_EQ(events[1].kind, host == 2 ? Kind::kLost : Kind::kReply);
      EXPECT_LE(events[0].at, events[1].at);
      if (host != 2) {
        EXPECT_EQ(events[1].from, hosts[host]);
        EXPECT_EQ(events[1].roundTrip, rounds[round].roundTrips[host]);
      }
    }
  }
  EXPECT_EQ(std::ranges::count_if(heard, [](const Heard& one) { return one.event.host == 1; }), 0);
}

}  // namespace
}  // namespace varnel::caller
