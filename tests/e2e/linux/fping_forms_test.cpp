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

#include "linux/nobody.h"
#include "linux/run_command.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"

namespace {

using namespace std::chrono_literals;
using varnel::e2e::Output;
using varnel::e2e::RunCommand;
using varnel::e2e::RunVarnelPing;
using varnel::e2e::Scratch;

bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// A line with its times taken out and its sizes masked: a time stamp "[T]",
// the elapsed seconds "T", a number before "ms" or "avg", min/avg/max and
// each value of a -C summary "T", each such time kept in `times` as
// written; the byte count "N". Counts stay as they are.
struct Line {
  std::string masked;
  std::vector<std::string> times;
  bool operator<(const Line& other) const { return masked < other.masked; }
};

Line Read(const std::string& line) {
  // The words, and the blanks before each, kept as they are.
  std::vector<std::string> words, blanks;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t word = std::min(line.find_first_not_of(' ', at), line.size());
    const std::size_t end = std::min(line.find(' ', word), line.size());
    blanks.push_back(line.substr(at, word - at));
    words.push_back(line.substr(word, end - word));
    at = end;
  }
  const bool probes = words.size() > 2 && words[1] == ":" &&
                      std::all_of(words.begin() + 2, words.end(), [](const std::string& word) {
                        return word == "-" || IsNumber(word);
                      });
  Line read;
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::string word = words[k];
    const std::string next = k + 1 < words.size() ? words[k + 1] : "";
    const std::size_t open = word.starts_with("(") ? 1 : 0;
    if (k == 0 && word.starts_with("[") && word.ends_with("]")) {
      word = "[T]";
    } else if (IsNumber(word) && next.starts_with("sec")) {
      word = "T";
    } else if (IsNumber(word.substr(open)) && (next.starts_with("ms") || next.starts_with("avg"))) {
      read.times.push_back(word.substr(open));
      word = word.substr(0, open) + "T";
    } else if (IsNumber(word) && next.starts_with("bytes")) {
      word = "N";
    } else if (k > 1 && words[k - 1] == "=" && words[k - 2] == "min/avg/max") {
      std::istringstream triple(word);
      for (std::string time; std::getline(triple, time, '/');) read.times.push_back(time);
      word = "T/T/T";
    } else if (probes && k > 1 && IsNumber(word)) {
      read.times.push_back(word);
      word = "T";
    }
    read.masked += blanks[k] + word;
  }
  return read;
}

// The lines of `text`, in the order of their masked text: fping prints a
// probe's line as its reply comes, varnel-ping when the round ends.
std::vector<Line> Lines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Read(line));
  std::stable_sort(lines.begin(), lines.end());
  return lines;
}

std::size_t Decimals(const std::string& time) {
  const std::size_t dot = time.find('.');
  return dot == std::string::npos ? 0 : time.size() - dot - 1;
}

// How far apart two runs' times of one host may lie: the responder and
// loopback answer within a millisecond on an idle machine, and a loaded one
// (a load of 20 on two cores) wakes the responder late by some.
constexpr double kToleranceMs = 10;

// The decimals that fping gives a time of `ms`: the shorter, the more.
std::size_t FpingDecimals(double ms) { return ms < 1 ? 3 : ms < 10 ? 2 : ms < 100 ? 1 : 0; }

// Whether `time` is written with fping's decimals for it; a time rounded up
// across a step keeps the decimals of the step below ("1.000").
bool FpingWritten(const std::string& time) {
  const double ms = std::stod(time);
  const std::size_t decimals = Decimals(time);
  return decimals == FpingDecimals(ms) ||
         (decimals == FpingDecimals(ms) + 1 && (ms == 1 || ms == 10 || ms == 100));
}

// The same lines as fping's, each time within `toleranceMs` (and 10%) of
// fping's and written with fping's decimals for its own value (fping's own
// lines are held to the same rule).
void ExpectSameLines(const std::string& ours, const std::string& fping, double toleranceMs) {
  const std::vector<Line> mine = Lines(ours), theirs = Lines(fping);
  ASSERT_EQ(mine.size(), theirs.size()) << ours << "\nfping:\n" << fping;
  for (std::size_t k = 0; k < mine.size(); ++k) {
    ASSERT_EQ(mine[k].masked, theirs[k].masked) << ours << "\nfping:\n" << fping;
    ASSERT_EQ(mine[k].times.size(), theirs[k].times.size()) << mine[k].masked;
    for (std::size_t t = 0; t < mine[k].times.size(); ++t) {
      const std::string& a = mine[k].times[t];
      const std::string& b = theirs[k].times[t];
      EXPECT_TRUE(FpingWritten(a)) << mine[k].masked << ": " << a;
      EXPECT_TRUE(FpingWritten(b)) << mine[k].masked << ": fping's " << b;
      const double fpingMs = std::stod(b);
      EXPECT_NEAR(std::stod(a), fpingMs, toleranceMs + fpingMs * 0.1)
          << mine[k].masked << ": " << a << " beside " << b;
    }
  }
}

// fping's time-out beside varnel-ping's, on the same hosts, for each form;
// each prints the same lines on the same streams with the same status.
void ExpectFormsAsFping(const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    // fping retries 3 times unless told; varnel-ping tries once unless told.
    const std::string retries = form.find("-r ") == std::string::npos ? " -r 0" : "";
    const Output fping = RunCommand("fping -t 300" + retries + " " + form);
    const Output ours = RunVarnelPing("-t 300 " + form);
    EXPECT_EQ(ours.status, fping.status);
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ExpectSameLines(ours.err, fping.err, kToleranceMs);
  }
}

// The masked text alone, for lines with no fping to stand beside.
std::vector<std::string> Masked(const std::string& text) {
  std::vector<std::string> masked;
  for (const Line& line : Lines(text)) masked.push_back(line.masked);
  return masked;
}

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

// Called as fping, through a link of that name as fping's clients are
// pointed at another program, it prints what fping prints with fping's own
// defaults (its time-out, 3 retries, its lines) and in its words.
TEST(FpingForms, CalledAsFpingItTakesFpingsDefaults) {
  const std::string silent = varnel::e2e::SilentHost();
  const std::string hosts = " 127.0.0.1 " + silent;
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const std::string forms[] = {
      hosts,
      "-c 3 -p 100" + hosts,
      "-C 3 -p 100" + hosts,
      "-a -q -g 127.0.0.0/30",
      // SmokePing's fping probe and check_fping's command lines, as they
      // pass them: five values per host, and one count.
      "-C 5 -q -B1 -r1 -i10" + hosts,
      "-b 56 -c 1" + hosts,
      // A name without an address: the resolver's words, none under -q.
      "-r 0 no-such-host.invalid" + hosts,
      "-q no-such-host.invalid 127.0.0.1",
      // fping 2.4's -T, taken and ignored; a hosts file that is not there
      // fails the run (4), which a script must not read as a host down.
      "-T 5" + hosts,
      "-f " + Scratch("no-such-file"),
      // -Q reads the number it begins with, and nothing after it but
      // ",cumulative".
      "-Q 1whatever -c 1 127.0.0.1",
      // -c and -C together: the last number, in -C's form.
      "-c 1 -C 2 -p 100 127.0.0.1",
      "-C 2 -c 1 -p 100 127.0.0.1",
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const Output fping = RunCommand("fping " + form);
    const Output ours = RunCommand(link + " " + form);
    EXPECT_EQ(ours.status, fping.status);
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ExpectSameLines(ours.err, fping.err, kToleranceMs);
  }
  std::filesystem::remove(link);
}

// Called as fping it answers where fping's clients look: -v the form
// "fping: Version X.Y"; -h fping's layout, with the options that SmokePing
// and Zabbix probe for (a line that begins " -S," or " -O,") and the words
// that flent searches for the timestamp option.
TEST(FpingForms, CalledAsFpingItAnswersAsFping) {
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const Output version = RunCommand(link + " -v");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("fping: Version 5.2")) << version.out;
  for (const char* help : {" -h", " -4 -h"}) {
    const Output usage = RunCommand(link + help);
    EXPECT_EQ(usage.status, 0);
    EXPECT_TRUE(usage.out.starts_with("Usage: fping [options] [targets...]\n\nProbing options:\n"))
        << usage.out;
    for (const char* probed :
         {"\n   -S, --src", "\n   -O, --tos", "\n   -I, --iface", "\n   -i, --interval",
          "\nOutput options:\n", "print timestamp before each output line"}) {
      EXPECT_NE(usage.out.find(probed), std::string::npos) << probed;
    }
  }
  std::filesystem::remove(link);
}

// A command line that fping refuses is refused with its status and its
// words: the line that points to its usage, a line of its own, or its
// usage on standard error, as Debian's fping 5.1 gives each.
TEST(FpingForms, CalledAsFpingItRefusesAsFpingDoes) {
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const std::string refused[] = {
      "-Z",
      "--bogus 127.0.0.1",
      "-x",
      "-c xxx 127.0.0.1",
      "-c '' 127.0.0.1",
      "-c 0 127.0.0.1",
      "-b xxx 127.0.0.1",
      "-t -1 127.0.0.1",
      "-i -1 127.0.0.1",
      "-b 65509 127.0.0.1",
      "-B 0.9 127.0.0.1",
      "-B 5.1 127.0.0.1",
      "-H 300 127.0.0.1",
      "-a -u 127.0.0.1",
      "-l -c 1 127.0.0.1",
      "-4 -6 127.0.0.1",
      "-d -n 127.0.0.1",
      "-g",
      "-g 127.0.0.1",
      "-g 127.0.0.1 127.0.0.2 127.0.0.3",
      "-g xxx 127.0.0.1",
      "-g 127.0.0.1 yyy",
      "-g 127.0.0.1/33",
      "-g 127.0.0.1/0",
      "-g 127.0.0.0 127.1.134.161",
      // A source that is no address of this system: the run fails (4).
      "-S 10.9.9.9 127.0.0.1",
  };
  for (const std::string& form : refused) {
    SCOPED_TRACE(form);
    const Output fping = RunCommand("fping " + form);
    const Output ours = RunCommand(link + " " + form);
    EXPECT_EQ(ours.status, fping.status);
    EXPECT_EQ(ours.out, fping.out);
    if (fping.err.starts_with("Usage: ")) {
      // The same layout, in this program's words.
      EXPECT_TRUE(ours.err.starts_with("Usage: fping [options] [targets...]\n\nProbing options:"))
          << ours.err;
    } else {
      EXPECT_EQ(ours.err, fping.err);
    }
  }
  // An interface that is not there: fping's words, and the run failed (4)
  // where fping's 1 reads as a host down.
  const Output fping = RunCommand("fping -I nosuch0 127.0.0.1");
  const Output ours = RunCommand(link + " -I nosuch0 127.0.0.1");
  EXPECT_EQ(fping.status, 1);
  EXPECT_EQ(ours.status, 4);
  EXPECT_EQ(ours.err, fping.err);
  std::filesystem::remove(link);
}

// -m pings every address of a name, as fping lists them: a name of this
// test's own hosts file, with addresses of both families, in a mount
// namespace of its own.
TEST(FpingForms, AllAddressesOfANameAsFpingListsThem) {
  const std::string hostsFile = Scratch("hosts");
  std::ofstream(hostsFile) << "127.0.0.1 localhost\n127.0.0.2 multi.test\n"
                              "127.0.0.3 multi.test\n::1 multi.test\n";
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const auto inOwnHosts = [&](const std::string& command) {
    return RunCommand("unshare -m sh -c 'mount --bind " + hostsFile + " /etc/hosts && " + command +
                      "'");
  };
  for (const std::string form :
       {"-m multi.test", "-m -A multi.test", "-m -6 -A multi.test",
        "-m -A -c 2 -p 100 127.0.0.1 multi.test", "-m -A -q -u multi.test"}) {
    SCOPED_TRACE(form);
    const Output fping = inOwnHosts("fping " + form);
    const Output ours = inOwnHosts(link + " " + form);
    EXPECT_EQ(ours.status, fping.status) << ours.err;
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ExpectSameLines(ours.err, fping.err, kToleranceMs);
  }
  std::filesystem::remove(link);
}

// What fping after 5.2 prints for its newer options, as compared with fping
// built from its repository (the development line after 5.2): the
// command, its status and a pattern of each line on standard output.
TEST(FpingForms, NewerOptionsAsNewerFpingGivesThem) {
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const std::string probe =
      R"( 127\.0\.0\.1 : \[\d\], 64 bytes, [\d.]+ ms \([\d.]+ avg, 0% loss\))";
  const struct {
    const char* form;
    int status;
    std::string line;  // each line of standard output; "" for none
  } cases[] = {
      {"-D --timestamp-format=ctime -c 2 -p 100 127.0.0.1", 0,
       R"(\[\w+ \w+ +\d+ \d\d:\d\d:\d\d \d{4}\])" + probe},
      {"-D --timestamp-format=iso -c 2 -p 100 127.0.0.1", 0,
       R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}\])" + probe},
      {"-D --timestamp-format=rfc3339 -c 2 -p 100 127.0.0.1", 0,
       R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])" + probe},
      {"-D --timestamp-format=%Y -c 2 -p 100 127.0.0.1", 1, ""},
      {"-D --timestamp-format -c 2 -p 100 127.0.0.1", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const Output ours = RunCommand(link + " " + c.form);
    EXPECT_EQ(ours.status, c.status) << ours.err;
    std::istringstream lines(ours.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_TRUE(std::regex_match(line, std::regex(c.line))) << line;
    }
    EXPECT_EQ(count, c.line.empty() ? 0 : 2) << ours.out;
  }
  std::filesystem::remove(link);
}

// Since fping 5.2, -c and -C print as though -a and -u were not given (fping
// 5.2 built from its repository printed each of these forms as fping 5.1
// prints it without -a or -u): so does varnel-ping called as fping.
TEST(FpingForms, CountsOverrideAliveAndUnreachableAsFping52Does) {
  const std::string hosts = " no-such-host.invalid 127.0.0.1 " + varnel::e2e::SilentHost();
  const std::string link = Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  const struct {
    std::string shown, plain;
  } cases[] = {
      {"-a -c 2 -p 100", "-c 2 -p 100"},
      {"-u -c 2 -p 100", "-c 2 -p 100"},
      {"-a -C 2 -p 100", "-C 2 -p 100"},
      {"-u -q -C 2 -p 100", "-q -C 2 -p 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Output fping = RunCommand("fping -t 300 " + c.plain + hosts);
    const Output ours = RunCommand(link + " -t 300 " + c.shown + hosts);
    EXPECT_EQ(ours.status, fping.status);
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ExpectSameLines(ours.err, fping.err, kToleranceMs);
  }
  std::filesystem::remove(link);
}

// Since fping 5.2, a -k that the system refuses for want of privilege is
// said in a line for each of fping's sockets, and the run goes on unmarked
// (fping 5.2 built from its repository, as nobody with datagram ICMP
// sockets: "fwmark ipv4: Operation not permitted", then the same for ipv6,
// then what it prints without -k). The launcher has no privilege to lend
// here: nobody pings through datagram sockets, in a network of the test's
// own with loopback alone.
TEST(FpingForms, AMarkNotPermittedIsSaidAndTheRunGoesOnAsFping52Does) {
  if (!varnel::e2e::ReallyRoot()) GTEST_SKIP() << "needs real root to run varnel-ping as nobody";
  const std::filesystem::path dir = Scratch("mark-for-nobody");
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const std::string ping = varnel::e2e::CopyForNobody(VARNEL_PING, dir);
  const std::string launcher = varnel::e2e::CopyForNobody(VARNEL_LAUNCHER, dir);
  if (ping.empty() || launcher.empty()) GTEST_SKIP() << "no copies that nobody may run in " << dir;
  const std::string link = (dir / "fping").string();
  std::filesystem::create_symlink(ping, link);
  const auto alone = [](const std::string& command) {
    return RunCommand(
        "unshare -n sh -c 'ip link set lo up && sysctl -q -w net.ipv4.ping_group_range=\"0 "
        "2147483647\" && setpriv --reuid=nobody --regid=nogroup --clear-groups " +
        command + "'");
  };
  const std::string said =
      "fwmark ipv4: Operation not permitted\nfwmark ipv6: Operation not permitted\n";
  for (const std::string form : {"127.0.0.1", "-c 2 -p 100 127.0.0.1 ::1", "-q -c 1 127.0.0.1"}) {
    SCOPED_TRACE(form);
    const Output ours = alone(link + " --launcher " + launcher + " -k 5 " + form);
    const Output fping = alone("fping " + form);
    EXPECT_EQ(ours.status, fping.status) << ours.err;
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ASSERT_TRUE(ours.err.starts_with(said)) << ours.err;
    ExpectSameLines(ours.err.substr(said.size()), fping.err, kToleranceMs);
  }
  std::filesystem::remove_all(dir);
}

// Debian links fping6 to fping, which then pings IPv6 only: so does
// varnel-ping through a link of that name.
TEST(FpingForms, CalledAsFping6ItPingsIpv6Only) {
  const std::string link = Scratch("fping6");
  std::filesystem::create_symlink(VARNEL_PING, link);
  for (const std::string form : {"-e ::1 127.0.0.1", "-c 2 -p 100 ::1 127.0.0.1"}) {
    SCOPED_TRACE(form);
    const Output fping = RunCommand("fping -6 " + form);
    const Output ours = RunCommand(link + " " + form);
    EXPECT_EQ(ours.status, fping.status);
    ExpectSameLines(ours.out, fping.out, kToleranceMs);
    ExpectSameLines(ours.err, fping.err, kToleranceMs);
  }
  std::filesystem::remove(link);
}

// fping 5.5's ranges over IPv6, which fping 5.1 does not take: every
// address of the block or between the two.
TEST(FpingForms, GeneratesIpv6Ranges) {
  const auto delayed = varnel::e2e::DelayedHosts(true);
  ASSERT_GE(delayed.size(), 4u);
  ASSERT_EQ(delayed[0].address, "fd77::10");
  const Output block = RunVarnelPing("-a -t 500 -g fd77::10/126");
  EXPECT_EQ(block.status, 0) << block.err;
  EXPECT_EQ(block.out, "fd77::10\nfd77::11\nfd77::12\nfd77::13\n");
  const Output range = RunVarnelPing("-u -t 300 -g fd77::1 fd77::3");
  EXPECT_EQ(range.status, 1) << range.err;
  EXPECT_EQ(range.out, "fd77::2\nfd77::3\n");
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
