// varnel-ping beside fping 5.1 on the same hosts of the test network: each
// of fping's forms prints the same lines on the same streams, with the same
// exit status, and the same times within a tolerance, written with fping's
// decimals.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linux/fping_lines.h"
#include "linux/run_command.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"

namespace {

using namespace std::chrono_literals;
using varnel::e2e::Output;
using varnel::e2e::RunCommand;
using varnel::e2e::RunVarnelPing;
using varnel::e2e::Scratch;
using varnel::e2e::fping_lines::ExpectFormsAsFping;
using varnel::e2e::fping_lines::ExpectSameLines;
using varnel::e2e::fping_lines::kToleranceMs;
using varnel::e2e::fping_lines::Masked;

TEST(FpingForms, PrintWhatFpingPrints) {
  const std::string silent = varnel::e2e::SilentHost();
  const std::string hosts = " 127.0.0.1 " + silent + " 127.0.0.2";
  const std::string forms[] = {
      "-a" + hosts,
      "-u" + hosts,
      "-q" + hosts,
      "-aq" + hosts,
      "-q -u" + hosts,
      "-a -q -g 127.0.0.0/30",
      "-e" + hosts,
      "-ae" + hosts,
      "-D" + hosts,
      "-s" + hosts,
      "-s -r 1" + hosts,
      "-c 3 -p 100" + hosts,
      "-qc 3 -p 100" + hosts,
      "-a -c 2 -p 100" + hosts,
      "-C 3 -p 100" + hosts,
      "-q -C 3 -p 100" + hosts,
      "-D -c 2 -p 100" + hosts,
      "-s -c 2 -p 100" + hosts,
      "-s -g 127.0.0.0/30",
      "-g 127.0.0.1 127.0.0.3",
      "-a -g 127.0.0.4/31",
      "-x 1" + hosts,
      "-x 3" + hosts,
      "-A -e localhost",
      "-A -a localhost 127.0.0.1",
      "-c 3 -p 100 -o" + hosts,
      "-n" + hosts,
      "-d -e localhost 127.0.0.1",
      "-A -n -a 127.0.0.1 " + silent,
  };
  ExpectFormsAsFping(std::vector<std::string>(std::begin(forms), std::end(forms)));
}

// A send that the system refuses (a broadcast address without leave to
// broadcast, an address with no route): in the default form fping names the
// host and the reason once, and tries it no more; with -c, -C or -l it
// prints no line for the probe and no reason; -s counts the send but no
// time-out.
TEST(FpingForms, RefusedSendsAsFpingTellsThem) {
  const std::string refused = " 10.77.0.255 255.255.255.255 127.0.0.1";
  ExpectFormsAsFping({"-e" + refused, "-s" + refused, "-c 2 -p 100" + refused,
                      "-C 2 -p 100" + refused, "-D -c 1" + refused, "-q" + refused,
                      "-s -r 2" + refused});
}

// A router's ICMP error in place of a reply: fping's line for it as it
// comes, and its count under -s. Time exceeded, which the test network's
// router sends for every request, where it bounds destination unreachable.
TEST(FpingForms, SayIcmpErrorsAsFpingDoes) {
  const std::string hosts = " -H 1 127.0.0.1 " + varnel::e2e::BeyondHost();
  ExpectFormsAsFping(
      {"-e" + hosts, "-s" + hosts, "-c 2 -p 100" + hosts, "-q -s" + hosts, "-a" + hosts});
  // fping 5.1 says nothing of an ICMPv6 error: varnel-ping says it as it
  // says the ICMP error of the same meaning.
  struct Case {
    std::string host, said;
  } const cases[] = {
      {" " + varnel::e2e::UnreachableHost(true), "ICMP Network Unreachable from fd77::"},
      {" -H 1 " + varnel::e2e::BeyondHost(true), "ICMP Time Exceeded from fd77::"},
      {" " + varnel::e2e::UnreachableHost(), "ICMP Host Unreachable from 10.77.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Output ours = RunVarnelPing("-s -t 300 ::1" + c.host);
    EXPECT_EQ(ours.status, 1);
    const std::string host = c.host.substr(c.host.rfind(' ') + 1);
    EXPECT_NE(ours.err.find(c.said), std::string::npos) << ours.err;
    EXPECT_NE(ours.err.find(" for ICMP Echo sent to " + host + "\n"), std::string::npos)
        << ours.err;
    EXPECT_NE(ours.err.find("       1 other ICMP received\n"), std::string::npos) << ours.err;
  }
}

// Each reply's line comes as the reply does, while a silent host's
// time-out still holds its round: within the first second, where the
// silent host's first time-out ends after three (room for a loaded machine).
TEST(FpingForms, LinesComeAsTheRepliesDo) {
  const std::string silent = varnel::e2e::SilentHost();
  struct Case {
    std::string form;
    std::size_t early;  // lines before the silent host's first time-out
  } const cases[] = {
      {"-e -t 3000 -r 0 127.0.0.1 " + silent, 1},
      {"-c 3 -p 200 -t 3000 127.0.0.1 " + silent, 3},
      {"-C 3 -p 200 -t 3000 127.0.0.1 " + silent, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const auto lines = varnel::e2e::ReadAsItComes(VARNEL_PING " " + c.form + " 2>/dev/null");
    ASSERT_GE(lines.size(), c.early);
    EXPECT_TRUE(lines[0].text.starts_with("127.0.0.1")) << lines[0].text;
    EXPECT_LT(lines[0].after, 1s) << lines[0].text;
    EXPECT_LT(lines[c.early - 1].after, 3s) << lines[c.early - 1].text;
  }
}

// -Q reports when its seconds have passed, not when a round that a silent
// host holds for its 3 s time-out is over: the first within 2 s (room for a
// loaded machine), with the reply that the second one's round gave.
TEST(FpingForms, IntervalReportsComeOnTime) {
  const std::string silent = varnel::e2e::SilentHost();
  for (const char* every : {"1", "1,cumulative"}) {
    SCOPED_TRACE(every);
    const auto lines = varnel::e2e::ReadAsItComes(
        std::string("timeout -s INT 2.5 " VARNEL_PING " -l -p 1000 -t 3000 -Q ") + every +
        " 127.0.0.1 " + silent + " 2>&1 >/dev/null");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].text.starts_with("[")) << lines[0].text;
    EXPECT_LT(lines[0].after, 2s) << lines[0].text;
    EXPECT_TRUE(lines[1].text.starts_with("127.0.0.1 : xmt/rcv/%loss = 1/1/0%")) << lines[1].text;
  }
}

// The same forms over IPv6, and over hosts of both families in one run:
// loopback, hosts of the test network's unique-local prefix that answer
// after known delays, and one that never answers.
TEST(FpingForms, PrintWhatFpingPrintsOverIpv6) {
  const std::string silent = varnel::e2e::SilentHost(), silent6 = varnel::e2e::SilentHost6();
  const auto delayed = varnel::e2e::DelayedHosts(true);
  ASSERT_GE(delayed.size(), 3u);
  const std::string hosts = " ::1 " + silent6 + " " + delayed[1].address;
  const std::string mixed =
      " 127.0.0.1 " + delayed[0].address + " " + silent + " " + delayed[2].address + " " + silent6;
  ExpectFormsAsFping({
      "-a" + hosts,
      "-u" + mixed,
      "-e" + mixed,
      "-s" + hosts,
      "-c 3 -p 100" + mixed,
      "-C 3 -p 100" + hosts,
      "-q -C 3 -p 100" + mixed,
      "-s -c 2 -p 100" + mixed,
      "-4 -a" + mixed,
      "-6 -e" + mixed,
  });
}

// A round starts when the period says, not when the one before has waited
// out its time-out: ten rounds 100 ms apart on a silent host take about a
// second, as with fping, whatever the time-out; each round's probe times
// out on its own.
TEST(FpingForms, RoundsKeepThePeriodWhenAHostIsSilent) {
  const std::string silent = varnel::e2e::SilentHost();
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  struct Case {
    std::string program;
    std::string options;
    // The last round's start, its time-out and room for a loaded machine (a
    // load of 20 on two cores); rounds that waited for each other would take
    // ten time-outs, 10 s with -t 1000.
    std::chrono::milliseconds most;
  };
  const Case cases[] = {
      {"fping", "-c 10 -p 100", 3000ms},
      {link, "-c 10 -p 100", 3000ms},
      {VARNEL_PING, "-c 10 -p 100 -t 1000", 5000ms},  // the rounds overlap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.options);
    const auto start = std::chrono::steady_clock::now();
    const Output output = RunCommand(c.program + " " + c.options + " " + silent);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(output.status, 1);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, c.most);
    EXPECT_NE(output.err.find(silent + " : xmt/rcv/%loss = 10/0/100%"), std::string::npos)
        << output.err;
  }
  std::filesystem::remove(link);
}

// What `command` prints, and its status, when it gets each signal of
// `signals` after the wait beside it; with `group`, as a terminal sends its
// keys, to its whole process group, the launchers it started included.
Output Signalled(const std::string& command,
                 const std::vector<std::pair<std::chrono::milliseconds, int>>& signals,
                 bool group = false) {
  const std::string out = Scratch("signalled-out"), err = Scratch("signalled-err");
  const pid_t ping = fork();
  if (ping == 0) {
    if (group) setpgid(0, 0);
    const std::string line = "exec " + command + " >" + out + " 2>" + err;
    execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
    _exit(127);
  }
  if (group) setpgid(ping, ping);
  for (const auto& [after, signal] : signals) {
    std::this_thread::sleep_for(after);
    kill(group ? -ping : ping, signal);
  }
  int status = 0;
  waitpid(ping, &status, 0);
  std::stringstream outText, errText;
  outText << std::ifstream(out).rdbuf();
  errText << std::ifstream(err).rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), outText.str(),
          errText.str()};
}

// The lines with the counts of each summary, and the outage they make,
// masked: how many rounds a report counts hangs on when it came.
std::string CountsMasked(const std::string& text) {
  const std::string counts =
      std::regex_replace(text, std::regex("= [0-9]+/[0-9]+/[0-9]+%"), "= N/N/L%");
  return std::regex_replace(counts, std::regex(R"(outage\(ms\) = [0-9]+)"), "outage(ms) = N");
}

// SIGQUIT during -l prints the time and the summary so far, and the run goes
// on, as fping's does: the same lines, and the same end.
TEST(FpingForms, QuitPrintsTheSummarySoFarAndGoesOn) {
  const std::string args = " -l -p 200 127.0.0.1";
  const std::vector<std::pair<std::chrono::milliseconds, int>> signals = {{1000ms, SIGQUIT},
                                                                          {500ms, SIGINT}};
  const Output ours = Signalled(VARNEL_PING + args, signals);
  const Output theirs = Signalled("fping" + args, signals);
  EXPECT_EQ(ours.status, theirs.status);
  ExpectSameLines(CountsMasked(ours.err), CountsMasked(theirs.err), kToleranceMs);
  EXPECT_NE(ours.err.find("]\n127.0.0.1 : xmt/rcv/%loss = "), std::string::npos) << ours.err;
}

// The quit key reaches the whole foreground group, every launcher of the
// run included (those of the silent host wait out their time-out): no
// round is lost, and the run ends as fping's does.
TEST(FpingForms, QuitToTheWholeGroupLosesNoRound) {
  using Signals = std::vector<std::pair<std::chrono::milliseconds, int>>;
  struct Case {
    std::string rounds;
    Signals signals;
    std::string said;  // a line of the summary at the run's end
  };
  const std::string hosts = " -t 1000 -p 200 127.0.0.1 " + varnel::e2e::SilentHost();
  for (const Case& c : {Case{"-c 8", {{700ms, SIGQUIT}}, "127.0.0.1 : xmt/rcv/%loss = 8/8/0%"},
                        Case{"-l", {{700ms, SIGQUIT}, {700ms, SIGINT}}, "127.0.0.1 : xmt/rcv"}}) {
    SCOPED_TRACE(c.rounds);
    const Output ours = Signalled(VARNEL_PING " " + c.rounds + hosts, c.signals, true);
    const Output theirs = Signalled("fping " + c.rounds + hosts, c.signals, true);
    EXPECT_EQ(ours.status, theirs.status) << ours.err;
    EXPECT_NE(ours.err.rfind(c.said), std::string::npos) << ours.err;
    EXPECT_EQ(std::ranges::count(ours.err, '['), std::ranges::count(theirs.err, '['))
        << "summaries so far: " << ours.err;
  }
}

// -Q's reports every second, in fping's lines and in netdata's (-N, as
// netdata's fping plugin runs it), beside fping's over the same 2.5 s. Since
// fping 5.2 a chart's title no longer names its host (fping 5.2 built from
// its repository: 'FPing Packets', 'FPing Quality', 'FPing Latency'), which
// 5.1's titles are cut down to.
TEST(FpingForms, IntervalReportsAsFpingsAndNetdatas) {
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const std::string hosts = " 127.0.0.1 " + varnel::e2e::SilentHost();
  for (const std::string form :
       {"-l -Q 1 -p 200", "-N -l -Q 1 -p 200", "-l -Q 1,cumulative -p 200", "-o -l -Q 1 -p 200"}) {
    SCOPED_TRACE(form);
    const std::vector<std::pair<std::chrono::milliseconds, int>> signals = {{2500ms, SIGINT}};
    const Output ours = Signalled(link + " " + form + hosts, signals);
    const Output theirs = Signalled("fping " + form + hosts, signals);
    EXPECT_EQ(ours.status, theirs.status);
    // netdata's lines give the latency in nanoseconds: masked as counts.
    const std::regex numbers("= [0-9]+\n");
    const std::string titled =
        std::regex_replace(theirs.out, std::regex("'FPing (\\w+) for host [^']*'"), "'FPing $1'");
    ExpectSameLines(std::regex_replace(CountsMasked(ours.out), numbers, "= N\n"),
                    std::regex_replace(CountsMasked(titled), numbers, "= N\n"), kToleranceMs);
    ExpectSameLines(CountsMasked(ours.err), CountsMasked(theirs.err), kToleranceMs);
  }
  std::filesystem::remove(link);
}

// Ctrl-C during rounds prints the summary of the rounds so far, as fping
// does, and ends as a finished run would.
TEST(FpingForms, InterruptPrintsTheSummarySoFar) {
  for (const std::string rounds : {"-c 20", "-l"}) {
    SCOPED_TRACE(rounds);
    const std::string out = Scratch("out"), err = Scratch("err");
    const pid_t ping = fork();
    if (ping == 0) {
      const std::string command =
          "exec " VARNEL_PING " -t 300 -p 200 " + rounds + " 127.0.0.1 >" + out + " 2>" + err;
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(1s);
    kill(ping, SIGINT);
    int status = 0;
    waitpid(ping, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::stringstream probes, summary;
    probes << std::ifstream(out).rdbuf();
    summary << std::ifstream(err).rdbuf();
    const auto lines = std::ranges::count(probes.str(), '\n');
    EXPECT_GE(lines, 2);
    EXPECT_LT(lines, 20);
    // A round under way when Ctrl-C came counts, as fping counts a probe
    // in flight, without a line of its own, answered or not.
    long sent = 0, received = 0;
    ASSERT_EQ(std::sscanf(summary.str().c_str(), "\n127.0.0.1 : xmt/rcv/%%loss = %ld/%ld/", &sent,
                          &received),
              2)
        << summary.str();
    EXPECT_TRUE(sent == lines || sent == lines + 1)
        << summary.str() << "after " << lines << " lines";
    EXPECT_TRUE(received == lines || received == sent) << summary.str();
  }
}

// A terminal's Ctrl-C reaches the whole process group, the launchers with
// varnel-ping: each launcher hands over the replies that it has, so that the
// rounds in flight whose host answered count as answered (before, every
// such round was lost: 3 of 8 answered).
TEST(FpingForms, CtrlCOnATerminalKeepsTheRepliesInFlight) {
  const std::string err = Scratch("group-err");
  const pid_t ping = fork();
  if (ping == 0) {
    setpgid(0, 0);
    const std::string command = "exec " VARNEL_PING " -l -t 1000 -p 200 127.0.0.1 " +
                                varnel::e2e::SilentHost() + " >/dev/null 2>" + err;
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  setpgid(ping, ping);
  std::this_thread::sleep_for(1500ms);
  kill(-ping, SIGINT);
  int status = 0;
  waitpid(ping, &status, 0);
  std::stringstream summary;
  summary << std::ifstream(err).rdbuf();
  long sent = 0, received = 0;
  ASSERT_EQ(std::sscanf(summary.str().c_str(), "\n127.0.0.1 : xmt/rcv/%%loss = %ld/%ld/", &sent,
                        &received),
            2)
      << summary.str();
  EXPECT_GE(sent, 6);
  // The one round whose request left at the very moment may go unanswered,
  // as fping's probe in flight does; the rounds whose replies had come count.
  EXPECT_GE(received, sent - 1) << summary.str();
}

// A name without an address of the family asked is said once and left
// out, exit 2, whatever the form.
TEST(FpingForms, NamesWithoutAnAddressAreSaidOnce) {
  struct Case {
    std::string args;
    std::string out, err;
  } const cases[] = {
      {"-c 2 -p 100 no-such-host.invalid 127.0.0.1",
       "127.0.0.1 : [0], 40 bytes, T ms (T avg, 0% loss)\n"
       "127.0.0.1 : [1], 40 bytes, T ms (T avg, 0% loss)\n",
       "no-such-host.invalid: cannot resolve\n\n"
       "127.0.0.1 : xmt/rcv/%loss = 2/2/0%, min/avg/max = T/T/T\n"},
      {"-a -4 ::1 127.0.0.1", "127.0.0.1\n", "::1: Address family for hostname not supported\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Output output = RunVarnelPing("-t 300 " + c.args);
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(Masked(output.out), Masked(c.out));
    EXPECT_EQ(Masked(output.err), Masked(c.err));
  }
}

}  // namespace
