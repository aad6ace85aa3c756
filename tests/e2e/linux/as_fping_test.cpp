// varnel-ping called as fping (through a link of that name) and fping6:
// fping's defaults, words, refusals and the behaviours of its releases
// after 5.1, beside Debian's fping 5.1 where it has them, else against the
// facts of newer fping kept in the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linux/fping_lines.h"
#include "linux/nobody.h"
#include "linux/run_command.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"

namespace {

using varnel::e2e::Output;
using varnel::e2e::RunCommand;
using varnel::e2e::RunVarnelPing;
using varnel::e2e::Scratch;
using varnel::e2e::fping_lines::ExpectSameLines;
using varnel::e2e::fping_lines::ExpectSameRun;
using varnel::e2e::fping_lines::kToleranceMs;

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
    ExpectSameRun(RunCommand(link + " " + form), fping);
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
    ExpectSameRun(inOwnHosts(link + " " + form), fping);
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
    ExpectSameRun(RunCommand(link + " -t 300 " + c.shown + hosts), fping);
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
    ExpectSameRun(RunCommand(link + " " + form), fping);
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

}  // namespace
