// Runs the built varnel-ping as a user would, inside the test's namespace.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/children.h"
#include "linux/nobody.h"
#include "linux/run_command.h"
#include "required_variable.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnel::e2e::Children;
using varnel::e2e::Output;
using varnel::e2e::RunCommand;
using varnel::e2e::RunVarnelPing;
using varnel::e2e::Scratch;

// The text with each round-trip time written "T": a loopback reply takes
// well under a millisecond, but a loaded machine (the sanitizer build) can
// make it one or two.
std::string Timeless(const std::string& text) {
  std::string masked;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    const auto digit = [&](std::size_t at) {
      return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    while (digit(end) || (end > i && text[end] == '.' && digit(end + 1))) ++end;
    if (end == i) {
      masked += text[i++];
      continue;
    }
    const bool time = text.compare(end, 3, " ms") == 0 || masked.ends_with("\"rtt_ms\":") ||
                      masked.ends_with("\"rtt_us\":");
    masked += time ? "T" : text.substr(i, end - i);
    i = end;
  }
  return masked;
}

std::string Loopback(int n) {
  return "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

TEST(VarnelPing, PrintsOneRowPerHostInOrder) {
  const std::string silent = varnel::e2e::SilentHost();
  const Output table = RunVarnelPing("--timeout 300 localhost " + silent + " 127.0.0.1");
  EXPECT_EQ(table.status, 1) << table.err;
  EXPECT_EQ(Timeless(table.out),
            "HOST       RTT\nlocalhost  T ms\n" + silent + "  no reply\n127.0.0.1  T ms\n");
  const Output json = RunVarnelPing("--json --timeout=300 " + silent + " 127.0.0.1");
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_EQ(Timeless(json.out),
            "[{\"host\":\"" + silent +
                "\",\"rtt_ms\":null,\"rtt_us\":null,\"state\":\"no reply\"},"
                "{\"host\":\"127.0.0.1\",\"rtt_ms\":T,\"rtt_us\":T,\"state\":\"answered\"}]\n");
}

// More hosts than one report holds are swept by several launchers, and
// come out in the order given, each with a loopback time.
TEST(VarnelPing, PingsAnyNumberOfHostsInBatches) {
  std::string args = "-t 300";
  for (int i = 0; i < 300; ++i) args.append(" ").append(Loopback(i));
  const Output output = RunVarnelPing(args);
  EXPECT_EQ(output.status, 0) << output.err;
  std::istringstream rows(output.out);
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row, "HOST         RTT");
  for (int i = 0; i < 300 && std::getline(rows, row); ++i) {
    const std::string host = Loopback(i);
    const std::size_t time = row.find_first_not_of(' ', host.size());
    EXPECT_TRUE(row.starts_with(host + " ") && row.ends_with(" ms") && time < row.size() &&
                row[time] >= '0' && row[time] <= '9')
        << row;
  }
  EXPECT_FALSE(std::getline(rows, row)) << "more rows than hosts";
}

// -i sets the pace of the whole sweep: 1,000 hosts 2 ms apart take 2 s
// (the replies on loopback come at once), where the launcher's own 10 ms
// would take 10 s.
TEST(VarnelPing, IntervalSetsThePaceOfTheSweep) {
  std::string args = "-a -i 2 -t 200";
  for (int i = 0; i < 1000; ++i) args.append(" ").append(Loopback(i));
  const auto start = std::chrono::steady_clock::now();
  const Output output = RunVarnelPing(args);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(output.status, 0) << output.err;
  EXPECT_EQ(std::ranges::count(output.out, '\n'), 1000);
  EXPECT_GE(took, 1800ms);
  EXPECT_LT(took, 5s);
}

// Hosts whose command line would not fit in one argument (128 KiB) go in
// smaller batches: 256 names of 600 bytes take two runs, not a failure.
// Names longer than one command line holds, 256 of them: the launchers are
// handed addresses only, so nothing overflows.
TEST(VarnelPing, NamesLongerThanACommandLineAreLookedUpAndSaid) {
  const std::string hostsFile = Scratch("long-hosts");
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    expected += 'h';
    expected += std::to_string(i);
    expected.append(1, '.').append(600, 'x').append(1, '\n');
  }
  std::ofstream(hostsFile) << expected;
  // Names that do not resolve: each is said once, and listed so.
  const Output output = RunVarnelPing("-t 100 -f " + hostsFile);
  EXPECT_EQ(output.status, 2) << output.err.substr(0, 200);
  EXPECT_EQ(std::ranges::count(output.err, '\n'), 256);
  EXPECT_EQ(std::ranges::count(output.out, '\n'), 257) << output.out.substr(0, 200);
  EXPECT_NE(output.out.find("h255." + std::string(600, 'x') + "  cannot resolve\n"),
            std::string::npos);
  std::remove(hostsFile.c_str());
}

TEST(VarnelPing, ChoosesWhatToPrintAsFpingDoes) {
  const std::string silent = varnel::e2e::SilentHost();
  const std::string hostsFile = Scratch("hosts");
  std::ofstream(hostsFile) << "# two hosts\n127.0.0.1\n\n" << silent << "\n";
  struct Case {
    std::string args;
    int status;
    std::string out;
  } const cases[] = {
      {"-a 127.0.0.1 " + silent, 1, "127.0.0.1\n"},
      {"-u 127.0.0.1 " + silent, 1, silent + "\n"},
      {"-a --json 127.0.0.1 " + silent, 1,
       "[{\"host\":\"127.0.0.1\",\"rtt_ms\":T,\"rtt_us\":T,\"state\":\"answered\"}]\n"},
      {"-q 127.0.0.1 " + silent, 1, ""},
      {"-q 127.0.0.1", 0, ""},
      // fping's -q drops the lines per probe, not the lists of -a and -u.
      {"-q -a 127.0.0.1 " + silent, 1, "127.0.0.1\n"},
      {"-u -q 127.0.0.1 " + silent, 1, silent + "\n"},
      {"-a -f " + hostsFile, 1, "127.0.0.1\n"},
      {"-f - < " + hostsFile, 1, "HOST       RTT\n127.0.0.1  T ms\n" + silent + "  no reply\n"},
      {"-a < " + hostsFile, 1, "127.0.0.1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Output output = RunVarnelPing("-t 200 " + c.args);
    EXPECT_EQ(output.status, c.status) << output.err;
    EXPECT_EQ(Timeless(output.out), c.out);
    EXPECT_EQ(output.err, "");
  }
  std::remove(hostsFile.c_str());
}

// -x waits out every retry for the silent host; -X ends as soon as enough
// hosts have answered, without waiting for the silent host's time-out.
TEST(VarnelPing, FastReachableRetriesNoMoreOnceEnoughAnswered) {
  const std::string hosts = " -r 3 -B 1 -t 500 127.0.0.1 " + varnel::e2e::SilentHost();
  struct Case {
    std::string option;
    int status;
    std::string out;
    bool retried;
  } const cases[] = {
      {"-x 1", 0, "Enough hosts reachable (required: 1, reachable: 1)\n", true},
      {"-X 1", 0, "Enough hosts reachable (required: 1, reachable: 1)\n", false},
      {"-X 2", 1, "Not enough hosts reachable (required: 2, reachable: 1)\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const auto start = std::chrono::steady_clock::now();
    const Output output = RunVarnelPing(c.option + hosts);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(output.status, c.status) << output.err;
    EXPECT_EQ(output.out, c.out);
    // Four rounds of 500 ms, or less than the first one's time-out with
    // room for a loaded machine.
    if (c.retried) {
      EXPECT_GE(took, 2000ms);
    } else {
      EXPECT_LT(took, 450ms);
    }
  }
}

TEST(VarnelPing, SaysWhyInOneLine) {
  struct Case {
    std::string args;
    int status;
    std::string err;
  } const cases[] = {
      // Hosts come from standard input when none is named, as fping reads
      // them.
      {"< /dev/null", 3, "varnel-ping: no host given\n"},
      {"-4 -6 127.0.0.1", 3, "varnel-ping: use either --ipv4 or --ipv6 (see --help)\n"},
      {"-t 100 -6 -q 127.0.0.1", 2, "127.0.0.1: Address family for hostname not supported\n"},
      {"-a -u a", 3, "varnel-ping: --alive and --unreachable exclude each other (see --help)\n"},
      {"-f /nonexistent", 3, "varnel-ping: cannot read /nonexistent: No such file or directory\n"},
      {"--launcher /bin/false 127.0.0.1", 4, "varnel-ping: no report arrived\n"},
      {"--launcher /nonexistent 127.0.0.1", 4,
       "varnel-ping: cannot start /nonexistent: No such file or directory\n"},
      // Once per host, however many rounds; exit 2, as fping's for an
      // address not found.
      {"-t 100 -q no-such-host.invalid", 2, "no-such-host.invalid: cannot resolve\n"},
      // Nothing is said of a send that no host had.
      {"-t 100 -q no-such-host.invalid " + varnel::e2e::SilentHost(), 2,
       "no-such-host.invalid: cannot resolve\n"},
      {"-t 100 -p 0 -qc 3 no-such-host.invalid " + varnel::e2e::SilentHost(), 2,
       "no-such-host.invalid: cannot resolve\n" + varnel::e2e::SilentHost() +
           " : xmt/rcv/%loss = 3/0/100%\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 40));
    const Output output = RunVarnelPing(c.args);
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(output.out, "");
  }
}

// A host that the launcher's command line cannot carry, on the command line
// or a line of a hosts file, is that host's failure, as fping says of a name
// it cannot resolve: the others are pinged, exit 2.
TEST(VarnelPing, AHostItCannotUseIsThatHostsFailureAlone) {
  const std::string withNul = Scratch("nul-hosts");
  std::ofstream(withNul) << "127.0.0.1\na" << '\0' << "b\n127.0.0.2\n";
  struct Case {
    std::string args, shown;
  } const cases[] = {
      {"127.0.0.1 'a|b' 127.0.0.2", "a|b"},
      {"-f " + withNul, "a\\x00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Output output = RunVarnelPing("-t 300 " + c.args);
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(output.err, c.shown + ": cannot resolve\n");
    // The column is as wide as 127.0.0.1 and two blanks.
    const std::string padded = c.shown + std::string(11 - c.shown.size(), ' ');
    EXPECT_EQ(Timeless(output.out),
              "HOST       RTT\n127.0.0.1  T ms\n" + padded + "cannot resolve\n127.0.0.2  T ms\n");
  }
  std::remove(withNul.c_str());
}

// A temporary directory whose path holds "|" could not name the socket in
// the launcher's command line: the socket goes elsewhere.
TEST(VarnelPing, TemporaryDirectoryWithABarIsNotUsed) {
  const std::string barred = Scratch("a|b");
  mkdir(barred.c_str(), 0700);
  const Output output = RunCommand("TMPDIR='" + barred + "' " VARNEL_PING " -t 300 127.0.0.1");
  EXPECT_EQ(output.status, 0) << output.err;
  EXPECT_EQ(Timeless(output.out), "HOST       RTT\n127.0.0.1  T ms\n");
  rmdir(barred.c_str());
}

// Stopped while it waits, varnel-ping stops its launcher and leaves no
// socket directory behind.
TEST(VarnelPing, StoppedItLeavesNothingRunningOrBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string temp = Scratch("stop");
    mkdir(temp.c_str(), 0700);
    const pid_t ping = fork();
    if (ping == 0) {
      setenv("TMPDIR", temp.c_str(), 1);
      execl(VARNEL_PING, VARNEL_PING, "-t", "5000", varnel::e2e::SilentHost().c_str(), nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(500ms);
    std::ifstream children("/proc/" + std::to_string(ping) + "/task/" + std::to_string(ping) +
                           "/children");
    pid_t launcher = 0;
    children >> launcher;
    ASSERT_GT(launcher, 0) << "no launcher running";
    kill(ping, signal);
    int status = 0;
    waitpid(ping, &status, 0);
    // Ctrl-C ends it as fping ends: what it knows said, the host that had
    // not answered unreachable (1).
    if (signal == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    }
    for (int waited = 0; fs::exists("/proc/" + std::to_string(launcher)) && waited < 200;
         ++waited) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(launcher))) << "the launcher runs on";
    EXPECT_TRUE(fs::is_empty(temp)) << "left in " << temp;
    fs::remove_all(temp);
  }
}

// The silent host `n` times, as a command line's words.
std::string Silent(int n) {
  const std::string host = varnel::e2e::SilentHost();
  std::string hosts;
  for (int k = 0; k < n; ++k) hosts.append(" ").append(host);
  return hosts;
}

// Stopped while rounds overlap and several launchers run side by side,
// whenever the signal comes, varnel-ping waits for each launcher it started
// to end and removes each socket before it ends as the signal says.
TEST(VarnelPing, StoppedWhileRoundsOverlapItLeavesNoLauncherOrSocket) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const auto after : {150ms, 600ms, 1100ms}) {
      SCOPED_TRACE(testing::Message()
                   << "signal " << signal << " after " << after.count() << " ms");
      const std::string temp = Scratch("overlapping");
      mkdir(temp.c_str(), 0700);
      const pid_t ping = fork();
      if (ping == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        const std::string command =
            "exec " VARNEL_PING " -q -c 40 -p 10 -i 1 -t 3000" + Silent(20) + " 2>/dev/null";
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
      }
      std::this_thread::sleep_for(after);
      kill(ping, signal);
      int status = 0;
      waitpid(ping, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
      // Orphans come here; one that was asked to stop ends within its grace
      // (a while under the sanitizers), one that was not runs on for seconds.
      for (const auto giveUp = std::chrono::steady_clock::now() + 1s;
           std::chrono::steady_clock::now() < giveUp && !Children().empty();) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(10ms);
      }
      const std::vector<pid_t> left = Children();
      EXPECT_TRUE(left.empty()) << left.size() << " launchers outlived varnel-ping";
      for (const pid_t child : left) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
      EXPECT_TRUE(fs::is_empty(temp)) << "left in " << temp;
      fs::remove_all(temp);
    }
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Overlapping rounds on silent hosts want more launchers than a process's
// descriptors allow: the run slows down rather than failing, and ends as
// fping's does. At 1,024 descriptors the library's own bound holds it; at
// 64, only one launcher ending frees what the next needs.
TEST(VarnelPing, RunsOutOfNoDescriptorsItWaitsForThem) {
  struct Case {
    int descriptors;
    std::string rounds;
    int count;
  };
  const Case cases[] = {{1024, "-c 40 -p 10 -i 1 -t 3000", 40},
                        {64, "-c 10 -p 10 -i 1 -t 500", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptors);
    const Output output = RunCommand("ulimit -n " + std::to_string(c.descriptors) + " && " +
                                     VARNEL_PING " -q " + c.rounds + Silent(20));
    EXPECT_EQ(output.status, 1) << output.err;
    const std::string line =
        varnel::e2e::SilentHost() + " : xmt/rcv/%loss = " + std::to_string(c.count) + "/0/100%\n";
    std::string expected;
    for (int k = 0; k < 20; ++k) expected += line;
    EXPECT_EQ(output.err, expected);
  }
}

// Ctrl-C while a single round waits: the launcher hands over what it had,
// so the host that answered is shown answered, as fping shows it alive.
TEST(VarnelPing, InterruptedItShowsTheHostsThatAnswered) {
  const std::string out = Scratch("interrupted");
  const pid_t ping = fork();
  if (ping == 0) {
    const std::string command = "exec " VARNEL_PING " -t 5000 127.0.0.1 " +
                                varnel::e2e::SilentHost() + " >" + out + " 2>/dev/null";
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(500ms);
  kill(ping, SIGINT);
  int status = 0;
  waitpid(ping, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(Timeless(text.str()),
            "HOST       RTT\n127.0.0.1  T ms\n" + varnel::e2e::SilentHost() + "  no reply\n");
}

// -D stamps each probe's line when its reply came, or its time-out passed,
// not when the round's last host was done with.
TEST(VarnelPing, TimestampsAreWhenEachReplyCame) {
  const auto epoch = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const double started = epoch();
  const Output output = RunVarnelPing("-D -c 1 -t 2000 127.0.0.1 " + varnel::e2e::SilentHost());
  std::map<std::string, double> stamps;
  std::istringstream lines(output.out);
  for (std::string line; std::getline(lines, line);) {
    double stamp = 0;
    char host[64] = {};
    if (std::sscanf(line.c_str(), "[%lf] %63s", &stamp, host) == 2) stamps[host] = stamp;
  }
  ASSERT_EQ(stamps.size(), 2u) << output.out;
  EXPECT_LT(stamps["127.0.0.1"] - started, 1.0) << "stamped when the round ended";
  EXPECT_GT(stamps[varnel::e2e::SilentHost()] - started, 1.9);
}

// varnel-ping alone in a folder of its own: the launcher is found through
// VARNEL_LAUNCH, else on PATH, else the run fails saying so.
TEST(VarnelPing, FindsTheLauncherAsDocumented) {
  const std::string dir = Scratch("alone");
  const std::string launcherDir = Scratch("on-path");
  const std::string shadowDir = Scratch("shadow");
  ASSERT_EQ(std::system(("rm -rf " + dir + " " + launcherDir + " " + shadowDir + " && mkdir -p " +
                         shadowDir + "/varnel-launch " + dir + " " + launcherDir +
                         " && cp " VARNEL_PING " " + dir + " && cp " VARNEL_LAUNCHER " " +
                         launcherDir + "/varnel-launch")
                            .c_str()),
            0);
  const std::string alone = dir + "/varnel-ping 127.0.0.1";
  struct Case {
    std::string environment;
    int status;
    std::string err;
  } const cases[] = {
      {"VARNEL_LAUNCH=" VARNEL_LAUNCHER " PATH=/nonexistent", 0, ""},
      {"PATH=" + launcherDir, 0, ""},
      // A directory of the launcher's name earlier on PATH is passed over.
      {"PATH=" + shadowDir + ":" + launcherDir, 0, ""},
      {"VARNEL_LAUNCH=/nonexistent PATH=" + launcherDir, 4,
       "varnel-ping: cannot start /nonexistent: No such file or directory\n"},
      {"PATH=/nonexistent", 4,
       "varnel-ping: cannot find varnel-launch: give --launcher PATH or set VARNEL_LAUNCH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    const Output output = RunCommand("env -u VARNEL_LAUNCH " + c.environment + " " + alone);
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.err, c.err);
  }
  EXPECT_EQ(std::system(("rm -rf " + dir + " " + launcherDir + " " + shadowDir).c_str()), 0);
}

// As a user who may open neither kind of ICMP socket (this namespace allows
// no group datagram sockets), the launcher cannot ping: varnel-ping says so
// with the fix instead of printing a table of "no reply".
TEST(VarnelPing, SaysHowToAllowIcmpWhenTheLauncherMayNot) {
  if (!varnel::e2e::ReallyRoot()) GTEST_SKIP() << "needs real root to run varnel-ping as nobody";
  if (varnel::e2e::NobodyMayPing()) {
    GTEST_SKIP() << "datagram ICMP sockets are open to nobody here";
  }
  // Copies that nobody can run wherever the build lies (a clone in root's
  // home is out of nobody's reach).
  const fs::path dir = Scratch("for-nobody");
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const std::string ping = varnel::e2e::CopyForNobody(VARNEL_PING, dir);
  const std::string launcher = varnel::e2e::CopyForNobody(VARNEL_LAUNCHER, dir);
  if (ping.empty() || launcher.empty()) GTEST_SKIP() << "no copies that nobody may run in " << dir;
  const Output output = RunCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups " + ping +
                                   " --launcher " + launcher + " 127.0.0.1");
  EXPECT_EQ(output.status, 4);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err,
            "varnel-ping: the launcher may not open an ICMP socket (Operation not permitted); "
            "allow it with: sudo setcap cap_net_raw+ep " +
                launcher +
                " (or let your group open ICMP sockets: sudo sysctl -w "
                "net.ipv4.ping_group_range=\"0 2147483647\")\n");
}

// Someone else's chmod or setcap (a package script that follows a link to
// it) must not lend varnel-ping privilege: a copy made set-uid root, or
// given a file capability, refuses to run as nobody before it reads a file
// it names, and says why.
TEST(VarnelPing, RefusesPrivilegeFromItsFile) {
  if (!varnel::e2e::ReallyRoot()) GTEST_SKIP() << "needs real root to run varnel-ping as nobody";
  const fs::path dir = Scratch("privileged");
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const std::string ping = varnel::e2e::CopyForNobody(VARNEL_PING, dir);
  if (ping.empty()) GTEST_SKIP() << "no copy that nobody may run in " << dir;
  const std::string secret = (dir / "secret").string();
  std::ofstream(secret) << "127.0.0.1\n";
  fs::permissions(secret, fs::perms::owner_read);
  struct Case {
    const char* how;
    std::string grant;
  };
  for (const Case& c :
       {Case{"set-uid root", "chmod 4755 " + ping}, Case{"set-gid root", "chmod 2755 " + ping},
        Case{"cap_net_raw", "setcap cap_net_raw+ep " + ping}}) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(RunCommand("chmod 755 " + ping + " && setcap -r " + ping + " 2>/dev/null; " + c.grant)
                  .status,
              0);
    const Output output = RunCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                     ping + " -f " + secret + " --launcher /bin/true");
    EXPECT_EQ(output.status, 4);
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(output.err.starts_with("varnel-ping: refusing to run with privilege from its file"))
        << output.err;
  }
}

}  // namespace
