#include <gtest/gtest.h>

#include <sstream>

#include "address_range.h"
#include "fping_output.h"
#include "hosts_file.h"
#include "options.h"
#include "output.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

using caller::kNoReply;

TEST(ParseOptions, ReadsAValidCall) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t timeoutMs;
    std::string launcher;
    bool json;
    Show show;
    bool quiet;
    std::uint32_t count;
    std::optional<std::string> hostsFile;
    std::vector<std::string> hosts;
  } const cases[] = {
      {{"localhost"}, 1000, "", false, Show::kAll, false, 0, {}, {"localhost"}},
      {{"--timeout", "250", "a", "b"}, 250, "", false, Show::kAll, false, 0, {}, {"a", "b"}},
      {{"-t", "250", "a"}, 250, "", false, Show::kAll, false, 0, {}, {"a"}},
      {{"-t250", "a"}, 250, "", false, Show::kAll, false, 0, {}, {"a"}},
      {{"--timeout=0", "--json", "a"}, 0, "", true, Show::kAll, false, 0, {}, {"a"}},
      {{"a", "--launcher", "/x/l", "b"}, 1000, "/x/l", false, Show::kAll, false, 0, {}, {"a", "b"}},
      {{"--launcher=/y", "--", "--json", ""},
       1000,
       "/y",
       false,
       Show::kAll,
       false,
       0,
       {},
       {"--json", ""}},
      {{"--timeout", "2147483647", "a"}, 2147483647, "", false, Show::kAll, false, 0, {}, {"a"}},
      {{"-a", "a"}, 1000, "", false, Show::kAlive, false, 0, {}, {"a"}},
      {{"--unreachable", "a"}, 1000, "", false, Show::kUnreachable, false, 0, {}, {"a"}},
      {{"-q", "-a", "a"}, 1000, "", false, Show::kAlive, true, 0, {}, {"a"}},
      {{"-a", "--quiet", "a"}, 1000, "", false, Show::kAlive, true, 0, {}, {"a"}},
      {{"-c", "3", "a"}, 1000, "", false, Show::kAll, false, 3, {}, {"a"}},
      {{"--count=100000", "a"}, 1000, "", false, Show::kAll, false, 100000, {}, {"a"}},
      {{"-f", "-"}, 1000, "", false, Show::kAll, false, 0, "-", {}},
      {{"--file=hosts.txt", "a"}, 1000, "", false, Show::kAll, false, 0, "hosts.txt", {"a"}},
      // Bundled, as fping takes them.
      {{"-qc", "3", "a"}, 1000, "", false, Show::kAll, true, 3, {}, {"a"}},
      {{"-qc3", "a"}, 1000, "", false, Show::kAll, true, 3, {}, {"a"}},
      {{"-at", "5", "a"}, 5, "", false, Show::kAlive, false, 0, {}, {"a"}},
      {{"--", "-qc"}, 1000, "", false, Show::kAll, false, 0, {}, {"-qc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->timeoutMs, c.timeoutMs);
    EXPECT_EQ(options->launcher, c.launcher);
    EXPECT_EQ(options->json, c.json);
    EXPECT_EQ(options->show, c.show);
    EXPECT_EQ(options->quiet, c.quiet);
    EXPECT_EQ(options->count, c.count);
    EXPECT_EQ(options->hostsFile, c.hostsFile);
    EXPECT_EQ(options->hosts, c.hosts);
  }
}

// fping's monitoring forms, alone and bundled; any of its output options
// chooses its output over the table.
TEST(ParseOptions, ReadsFpingsForms) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t probes, periodMs, retries, rounds;
    bool loop, stats, timestamps, elapsed, generate, fpingForm;
  } const cases[] = {
      {{"a"}, 0, 1000, 0, 1, false, false, false, false, false, false},
      {{"-C", "5", "a"}, 5, 1000, 0, 5, false, false, false, false, false, true},
      {{"--vcount=2", "a"}, 2, 1000, 0, 2, false, false, false, false, false, true},
      {{"-l", "-p", "250", "a"}, 0, 250, 0, 0, true, false, false, false, false, true},
      {{"--loop", "--period=0", "a"}, 0, 0, 0, 0, true, false, false, false, false, true},
      {{"-r", "3", "a"}, 0, 1000, 3, 1, false, false, false, false, false, false},
      {{"-s", "a"}, 0, 1000, 0, 1, false, true, false, false, false, true},
      {{"-De", "a"}, 0, 1000, 0, 1, false, false, true, true, false, true},
      {{"-g", "10.0.0.0/30"}, 0, 1000, 0, 1, false, false, false, false, true, true},
      {{"-sqC3", "a"}, 3, 1000, 0, 3, false, true, false, false, false, true},
      {{"-gr1", "a", "b"}, 0, 1000, 1, 1, false, false, false, false, true, true},
      // -c and -C together: the last number, in -C's form, as fping.
      {{"-c", "1", "-C", "2", "a"}, 2, 1000, 0, 2, false, false, false, false, false, true},
      {{"-C", "2", "-c", "3", "a"}, 3, 1000, 0, 3, false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->probes, c.probes);
    EXPECT_EQ(options->periodUs, c.periodMs * 1000);
    EXPECT_EQ(options->retries, c.retries);
    EXPECT_EQ(options->rounds(), c.rounds);
    EXPECT_EQ(options->loop, c.loop);
    EXPECT_EQ(options->stats, c.stats);
    EXPECT_EQ(options->timestamps, c.timestamps);
    EXPECT_EQ(options->elapsed, c.elapsed);
    EXPECT_EQ(options->generate, c.generate);
    EXPECT_EQ(options->fpingForm(), c.fpingForm);
  }
}

// -x counts the hosts that answered; -X also ends the retries once they
// have, its count attached or apart as for every option with a value.
TEST(ParseOptions, ReadsTheReachableCount) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t reachable;
    bool fast;
  } const cases[] = {
      {{"-x", "2", "a"}, 2, false},
      {{"-x2", "a"}, 2, false},
      {{"-X3", "a"}, 3, true},
      {{"-qX", "3", "a"}, 3, true},
      {{"--fast-reachable=4", "a"}, 4, true},
      {{"-X", "1", "-x", "5", "a"}, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->reachable, c.reachable);
    EXPECT_EQ(options->fastReachable, c.fast);
    EXPECT_EQ(options->hosts, std::vector<std::string>{"a"});
  }
}

// The command lines of fping's clients: SmokePing's probe, Nagios' and
// Icinga's check_fping, and -4 from SmokePing's configuration.
TEST(ParseOptions, TakesWhatFpingsClientsPass) {
  struct Case {
    std::vector<std::string> args;
    double backoff;
    std::uint32_t retries, probes, count;
    bool quiet;
    std::uint32_t intervalMs = 10;
  } const cases[] = {
      {{"-C", "5", "-q", "-B1", "-r1", "-i10", "h"}, 1.0, 1, 5, 0, true},
      {{"-4", "-C", "5", "-q", "-B1", "-r1", "-i10", "-b", "100", "h"}, 1.0, 1, 5, 0, true},
      {{"-b", "56", "-c", "3", "h"}, 1.5, 0, 0, 3, false},
      {{"--backoff=2.5", "--ipv4", "--interval=1", "--size", "0", "h"}, 2.5, 0, 0, 0, false, 1},
      {{"-r3", "-B", "5.0", "-i", "60000", "h"}, 5.0, 3, 0, 0, false, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->backoff, c.backoff);
    EXPECT_EQ(options->retries, c.retries);
    EXPECT_EQ(options->probes, c.probes);
    EXPECT_EQ(options->intervalMs, c.intervalMs);
    EXPECT_EQ(options->count, c.count);
    EXPECT_EQ(options->quiet, c.quiet);
    EXPECT_EQ(options->hosts, std::vector<std::string>{"h"});
  }
}

// Called as fping, fping's defaults: its time-out follows the period in
// rounds, up to 2000 ms, unless -t says otherwise.
TEST(ParseOptions, TakesFpingsDefaultsWhenCalledAsFping) {
  for (const char* name : {"fping", "/usr/bin/fping", "fping.exe", "C:\\tools\\fping.exe"}) {
    EXPECT_EQ(&DefaultsFor(name), &kFpingDefaults) << name;
  }
  for (const char* name : {"varnel-ping", "/usr/bin/varnel-ping", "fping2", ""}) {
    EXPECT_EQ(&DefaultsFor(name), &kVarnelPingDefaults) << name;
  }
  EXPECT_EQ(&DefaultsFor("/usr/bin/fping6"), &kFping6Defaults);
  struct Case {
    std::vector<std::string> args;
    std::int32_t timeoutMs;
  } const cases[] = {
      {{"h"}, 500},
      {{"-c", "3", "-p", "100", "h"}, 100},
      {{"-c", "3", "h"}, 1000},
      {{"-l", "-p", "5000", "h"}, 2000},
      {{"-t", "300", "-C", "3", "h"}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error, kFpingDefaults);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->timeoutMs, c.timeoutMs);
    EXPECT_EQ(options->retries, 3u);
    EXPECT_TRUE(options->fpingForm());
  }
  std::string error;
  EXPECT_FALSE(ParseOptions({"h"}, error)->fpingForm());
}

TEST(ParseOptions, RefusesWhatCannotBeCalled) {
  const std::vector<std::string> cases[] = {
      {"-4", "-6", "a"},
      {"--ipv6", "-4", "a"},
      {"-B", "0.9", "a"},
      {"-B", "5.5", "a"},
      {"-B", "1..5", "a"},
      {"-Bx", "a"},
      {"-i", "60001", "a"},
      {"-i", "1.2.3", "a"},
      {"-p", "1e3", "a"},
      {"-t", "-5", "a"},
      {"-b", "65508", "a"},
      {"--timeout", "a"},
      {"--timeout"},
      {"--timeout=-1", "a"},
      {"--timeout=2147483648", "a"},
      {"--timeout=1e3", "a"},
      {"-t"},
      {"--launcher"},
      {"--launcher=", "a"},
      {"--verbose", "a"},
      {"-x", "a"},
      {"-X", "0", "a"},
      {"-X"},
      {"-a", "-u", "a"},
      {"-c", "0", "a"},
      {"-c", "100001", "a"},
      {"--count=x", "a"},
      {"-f"},
      {"--file=", "a"},
      {"-au", "a"},
      {"-ax", "a"},
      {"-qc"},
      {"-l", "-c", "2", "a"},
      {"--json", "-C", "2", "a"},
      {"--json", "-s", "a"},
      {"-C", "0", "a"},
      {"-p", "x", "a"},
      {"-r", "21", "a"},
      {"-g", "a", "b", "c"},
      {"-g", "-f", "hosts.txt"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_TRUE(ParseOptions({"--help", "--bogus"}, error)->help);
  EXPECT_TRUE(ParseOptions({"--version", "--bogus"}, error)->version);
  EXPECT_TRUE(ParseOptions({"-v"}, error)->version);
}

// As fping reads a hosts file: the first word of each line.
TEST(ReadHosts, TakesTheFirstWordAndSkipsBlankLinesAndComments) {
  const std::string nul("a\0b", 3);  // kept whole, for the host's error to name
  const std::string text = "a\n\n  # a comment\n\tb  \r\n#c\n127.0.0.3 # core switch\n   \n" + nul +
                           "\nlast-without-newline";
  std::FILE* in = std::tmpfile();
  ASSERT_NE(in, nullptr);
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  EXPECT_EQ(ReadHosts(in),
            (std::vector<std::string>{"a", "b", "127.0.0.3", nul, "last-without-newline"}));
  std::fclose(in);
}

// A line longer than any host is that host's error, held cut short: a
// stream without newlines never grows the reader's memory.
TEST(ReadHosts, KeepsALongLineCutShort) {
  std::FILE* in = std::tmpfile();
  ASSERT_NE(in, nullptr);
  const std::string endless(1 << 20, 'x');
  std::fprintf(in, "%s\nnext\n", endless.c_str());
  std::rewind(in);
  const std::vector<std::string> hosts = ReadHosts(in);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0], std::string(kLongestLine, 'x'));
  EXPECT_EQ(hosts[1], "next");
  std::fclose(in);
}

TEST(HostStats, CountsLossAndMinAvgMax) {
  HostStats stats;
  EXPECT_EQ(stats.lossPercent(), 0u);
  for (std::uint32_t rtt : {4u, kNoReply, 1u, 2u}) stats.Add(rtt);
  EXPECT_EQ(stats.sent(), 4u);
  EXPECT_EQ(stats.received(), 3u);
  EXPECT_EQ(stats.lossPercent(), 25u);
  EXPECT_EQ(stats.min(), 1u);
  EXPECT_EQ(stats.average(), 7.0 / 3);
  EXPECT_EQ(stats.max(), 4u);
  EXPECT_EQ(stats.last(), 2u);
  // A run without end (-l) keeps a summary, not every probe: only -C, which
  // prints them all, keeps them.
  EXPECT_TRUE(stats.probes().empty());
  HostStats kept(true);
  for (std::uint32_t rtt : {4u, kNoReply}) kept.Add(rtt);
  EXPECT_EQ(kept.probes(), (std::vector<std::uint32_t>{4u, kNoReply}));

  HostStats silent;
  for (int i = 0; i < 3; ++i) silent.Add(kNoReply);
  EXPECT_EQ(silent.lossPercent(), 100u);
  EXPECT_FALSE(silent.min() || silent.average() || silent.max());
}

TEST(Output, StatsJson) {
  HostStats answered, silent;
  for (std::uint32_t rtt : {48u, 1000u, 1001u}) answered.Add(rtt);
  for (int i = 0; i < 3; ++i) silent.Add(kNoReply);
  const std::vector<std::string> hosts = {"localhost", "10.77.0.2"};
  EXPECT_EQ(FormatStatsJson(hosts, {answered, silent}),
            "[{\"host\":\"localhost\",\"sent\":3,\"received\":3,\"loss_percent\":0,"
            "\"min_ms\":0.048,\"min_us\":48,\"avg_ms\":0.683,\"avg_us\":683,"
            "\"max_ms\":1.001,\"max_us\":1001},"
            "{\"host\":\"10.77.0.2\",\"sent\":3,\"received\":0,\"loss_percent\":100,"
            "\"min_ms\":null,\"min_us\":null,\"avg_ms\":null,\"avg_us\":null,"
            "\"max_ms\":null,\"max_us\":null}]\n");
}

// fping's decimals: the more, the shorter the time.
TEST(FpingOutput, TimesHaveFpingsDecimals) {
  struct Case {
    double microseconds;
    const char* shown;
  } const cases[] = {
      {0, "0.000"},
      {48, "0.048"},
      {999, "0.999"},
      {999.7, "1.000"},
      {1000, "1.00"},
      {1950, "1.95"},
      {9994, "9.99"},
      {10'000, "10.0"},
      {40'249, "40.2"},
      {99'949, "99.9"},
      {100'000, "100"},
      {299'600, "300"},
      {999'999'000, "999999"},
      {1e9, "1.000e+06"},
  };
  for (const auto& c : cases) EXPECT_EQ(FpingTime(c.microseconds), c.shown) << c.microseconds;
}

// fping's lines, word for word; names padded as fping pads them, and shown
// escaped. Times are given in microseconds.
TEST(FpingOutput, LinesAsFpingPrintsThem) {
  HostStats half(true);
  half.Add(4000);
  EXPECT_EQ(ProbeLine("127.0.0.1", 11, half, std::nullopt),
            "127.0.0.1   : [0], 40 bytes, 4.00 ms (4.00 avg, 0% loss)\n");
  half.Add(kNoReply);
  EXPECT_EQ(ProbeLine("127.0.0.1", 0, half, 1797504071.314681),
            "[1797504071.31468] 127.0.0.1 : [1], timed out (4.00 avg, 50% loss)\n");
  HostStats silent;
  silent.Add(kNoReply);
  EXPECT_EQ(ProbeLine("a\nb", 0, silent, std::nullopt),
            "a\\x0ab : [0], timed out (NaN avg, 100% loss)\n");
  half.Add(41);
  EXPECT_EQ(CountSummary("h", 3, half),
            "h   : xmt/rcv/%loss = 3/2/33%, min/avg/max = 0.041/2.02/4.00\n");
  EXPECT_EQ(CountSummary("10.77.0.2", 9, silent), "10.77.0.2 : xmt/rcv/%loss = 1/0/100%\n");
  EXPECT_EQ(ProbesSummary("h", 1, half), "h : 4.00 - 0.041\n");
  EXPECT_EQ(AliveLine("h", half, Show::kAll, false), "h is alive\n");
  EXPECT_EQ(AliveLine("h", half, Show::kAll, true), "h is alive (0.041 ms)\n");
  EXPECT_EQ(AliveLine("h", half, Show::kAlive, true), "h (0.041 ms)\n");
  EXPECT_EQ(AliveLine("h", silent, Show::kAll, true), "h is unreachable\n");
  EXPECT_EQ(AliveLine("h", silent, Show::kUnreachable, false), "h\n");
}

// fping's words for the ICMP errors it reports, and an ICMPv6 error in the
// words of the ICMP error that means the same.
TEST(FpingOutput, IcmpErrorLines) {
  struct Case {
    bool ipv6;
    std::uint8_t type, code;
    std::string said;
  } const cases[] = {
      {false, 3, 1, "ICMP Host Unreachable"},
      {false, 3, 0, "ICMP Network Unreachable"},
      {false, 3, 13, "ICMP Unreachable (Communication Administratively Prohibited)"},
      {false, 3, 16, "ICMP Unreachable (Invalid Code)"},
      {false, 11, 0, "ICMP Time Exceeded"},
      {false, 12, 0, "ICMP Parameter Problem"},
      {false, 4, 0, "ICMP Source Quench"},
      {true, 1, 3, "ICMP Host Unreachable"},
      {true, 1, 0, "ICMP Network Unreachable"},
      {true, 1, 4, "ICMP Port Unreachable"},
      {true, 1, 1, "ICMP Unreachable (Communication Administratively Prohibited)"},
      {true, 1, 2, "ICMP Unreachable (Invalid Code)"},
      {true, 2, 0, "ICMP Unreachable (Fragmentation Needed)"},
      {true, 3, 0, "ICMP Time Exceeded"},
      {true, 4, 1, "ICMP Parameter Problem"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IcmpErrorLine(c.ipv6, c.type, c.code, "10.9.0.1", "h"),
              c.said + " from 10.9.0.1 for ICMP Echo sent to h\n")
        << int(c.type) << "/" << int(c.code) << (c.ipv6 ? " ICMPv6" : "");
  }
}

TEST(FpingOutput, StatsBlock) {
  Totals totals;
  HostStats one, silent;
  for (std::uint32_t rtt : {2000u, 1000u}) one.Add(rtt);
  for (int i = 0; i < 2; ++i) silent.Add(kNoReply);
  totals.Add(one);
  totals.Add(silent);
  totals.unknown = 1;
  totals.elapsedSeconds = 2.4512;
  EXPECT_EQ(StatsBlock(totals),
            "\n"
            "       2 targets\n"
            "       1 alive\n"
            "       1 unreachable\n"
            "       1 unknown addresses\n"
            "\n"
            "       2 timeouts (waiting for response)\n"
            "       4 ICMP Echos sent\n"
            "       2 ICMP Echo Replies received\n"
            "       0 other ICMP received\n"
            "\n"
            " 1.00 ms (min round trip time)\n"
            " 1.50 ms (avg round trip time)\n"
            " 2.00 ms (max round trip time)\n"
            "        2.451 sec (elapsed real time)\n"
            "\n");
}

// Without -4 or -6 a host is pinged at the resolver's first address, as
// fping does; fping6 is fping -6, as Debian links it.
TEST(ParseOptions, ChoosesTheFamily) {
  struct Case {
    std::vector<std::string> args;
    const Defaults& defaults;
    caller::AddressFamily family;
  } const cases[] = {
      {{"h"}, kVarnelPingDefaults, caller::AddressFamily::kAny},
      {{"-4", "h"}, kVarnelPingDefaults, caller::AddressFamily::kIpv4},
      {{"--ipv6", "h"}, kVarnelPingDefaults, caller::AddressFamily::kIpv6},
      {{"-q6", "h"}, kFpingDefaults, caller::AddressFamily::kIpv6},
      {{"h"}, kFping6Defaults, caller::AddressFamily::kIpv6},
      {{"-6", "h"}, kFping6Defaults, caller::AddressFamily::kIpv6},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto options = ParseOptions(c.args, error, c.defaults);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->family(), c.family) << c.args.front();
  }
  std::string error;
  EXPECT_FALSE(ParseOptions({"-4", "h"}, error, kFping6Defaults)) << "fping6 -4";
}

// fping 5.1 takes fractions of a millisecond in -p, -i and -t (SmokePing's
// FPingContinuous passes -p 2035.71428571429); -i under a millisecond,
// Zabbix's -i0 among them, is as fast as the launchers go.
TEST(ParseOptions, TakesFractionsOfAMillisecond) {
  struct Case {
    std::vector<std::string> args;
    std::uint64_t periodUs;
    std::uint32_t intervalMs;
    std::int32_t timeoutMs;
  } const cases[] = {
      {{"-p", "2035.71428571429", "h"}, 2'035'714, 10, 1000},
      {{"-i0", "h"}, 1'000'000, 1, 1000},
      {{"-i", "0.5", "-t", "0.4", "h"}, 1'000'000, 1, 0},
      {{"--interval=2.5", "--timeout=99.5", "h"}, 1'000'000, 3, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->periodUs, c.periodUs);
    EXPECT_EQ(options->intervalMs, c.intervalMs);
    EXPECT_EQ(options->timeoutMs, c.timeoutMs);
  }
}

// fping's options for the wire, each into the one record that the library
// hands the launcher; -O read as C's %i, as fping reads it.
TEST(ParseOptions, TakesTheWireSettings) {
  std::string error;
  const auto options = ParseOptions(
      {"-b", "100", "-R", "-O", "0x10", "-H", "7", "-M", "-S", "10.0.0.1", "-Ieth0", "h"}, error);
  ASSERT_TRUE(options) << error;
  const caller::WireSettings& wire = options->wire;
  EXPECT_EQ(wire.dataBytes, 100u);
  EXPECT_TRUE(wire.randomData);
  EXPECT_EQ(wire.typeOfService, 16u);
  EXPECT_EQ(wire.timeToLive, 7u);
  EXPECT_TRUE(wire.dontFragment);
  EXPECT_EQ(wire.source, "10.0.0.1");
  EXPECT_EQ(wire.device, "eth0");
  for (const auto& [text, tos] : std::vector<std::pair<std::string, unsigned>>{
           {"0", 0}, {"020", 16}, {"0XfF", 255}, {"184", 184}}) {
    EXPECT_EQ(ParseOptions({"--tos=" + text, "h"}, error)->wire.typeOfService, tos) << text;
  }
  for (const std::vector<std::string>& refused : {std::vector<std::string>{"-O", "256", "h"},
                                                  {"-O", "0x", "h"},
                                                  {"-O", "09", "h"},
                                                  {"-H", "0", "h"},
                                                  {"-H", "256", "h"},
                                                  {"-S"},
                                                  {"--iface="}}) {
    EXPECT_FALSE(ParseOptions(refused, error)) << refused.front();
  }
  EXPECT_FALSE(ParseOptions({"h"}, error)->wire.dataBytes) << "the launcher's own 32";
  EXPECT_EQ(ParseOptions({"h"}, error, kFpingDefaults)->wire.dataBytes, 56u);
  EXPECT_EQ(ParseOptions({"-b", "8", "h"}, error, kFpingDefaults)->wire.dataBytes, 8u);
}

// -g as fping reads it, the widest range it takes, and fping's words for
// what it refuses ("" where fping answers with its usage).
TEST(AddressRange, GivesTheAddressesInOrder) {
  const std::string unknown = ": Name or service not known";
  const std::string tooMany = "-g parameter generates too many addresses";
  struct Case {
    std::vector<std::string> range;
    std::vector<std::string> hosts;  // empty: refused
    std::string fping;
  } const cases[] = {
      {{"127.0.0.0/30"}, {"127.0.0.1", "127.0.0.2"}, ""},
      {{"127.0.0.0/31"}, {"127.0.0.0", "127.0.0.1"}, ""},
      {{"127.0.0.9/32"}, {"127.0.0.9"}, ""},
      {{"127.0.0.5/30"}, {"127.0.0.5", "127.0.0.6"}, ""},
      {{"10.0.0.254", "10.0.1.1"}, {"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}, ""},
      {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.1"}, ""},
      {{"127.0.0.3", "127.0.0.1"}, {}, ""},
      {{"127.0.0.0/0"}, {}, "netmask must be between 1 and 32 (is: 0)"},
      {{"127.0.0.0/33"}, {}, "netmask must be between 1 and 32 (is: 33)"},
      {{"127.0.0/24"}, {}, "can't parse address 127.0.0" + unknown},
      {{"127.0.0.256/24"}, {}, "can't parse address 127.0.0.256" + unknown},
      {{"foo/24"}, {}, "can't parse address foo" + unknown},
      {{"127.0.0.1"}, {}, ""},
      {{"1.2.3", "1.2.3.4"}, {}, "can't parse address 1.2.3" + unknown},
      {{"10.0.0.0", "10.1.134.161"}, {}, tooMany},
      {{"10.0.0.0/15"}, {}, tooMany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.front() + (c.range.size() > 1 ? " " + c.range.back() : ""));
    std::string error, fping;
    const auto hosts = AddressRange(c.range, error, &fping);
    EXPECT_EQ(hosts.value_or(std::vector<std::string>{}), c.hosts);
    EXPECT_EQ(error.empty(), hosts.has_value());
    EXPECT_EQ(fping, c.fping);
  }
  std::string error;
  EXPECT_EQ(AddressRange({"10.0.0.0", "10.1.134.160"}, error)->size(), kMaxRangeSpan + 1);
  EXPECT_EQ(AddressRange({"10.0.0.0/16"}, error)->size(), 65534u);
}

// IPv6 has no broadcast address: a block gives every address in it.
TEST(AddressRange, GivesIpv6AddressesInTheSystemsForm) {
  struct Case {
    std::vector<std::string> range;
    std::vector<std::string> hosts;  // empty: refused
  } const cases[] = {
      {{"fd00::/126"}, {"fd00::", "fd00::1", "fd00::2", "fd00::3"}},
      {{"fd00:0:0:0:0:0:0:5/127"}, {"fd00::4", "fd00::5"}},
      {{"::1/128"}, {"::1"}},
      {{"fd00::fffe", "fd00::1:1"}, {"fd00::fffe", "fd00::ffff", "fd00::1:0", "fd00::1:1"}},
      {{"fd00:1:0:0:1::1", "fd00:1:0:0:1::1"}, {"fd00:1::1:0:0:1"}},
      {{"fd00::ffff:ffff:ffff:ffff", "fd00:0:0:1::"},
       {"fd00::ffff:ffff:ffff:ffff", "fd00:0:0:1::"}},
      {{"fd00::3", "fd00::1"}, {}},
      {{"fd00::/0"}, {}},
      {{"fd00::/129"}, {}},
      {{"fd00::/100"}, {}},
      {{"fd00::", "fd00::1:86a1"}, {}},
      {{"fd00::", "fd01::"}, {}},
      {{"fd00:::1/128"}, {}},
      {{"fd00::1::2/128"}, {}},
      {{"1:2:3:4:5:6:7:8:9/128"}, {}},
      {{"1:2:3:4:5:6:7/128"}, {}},
      {{"fd00::g/128"}, {}},
      {{"fd00::1", "10.0.0.1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.front() + (c.range.size() > 1 ? " " + c.range.back() : ""));
    std::string error;
    const auto hosts = AddressRange(c.range, error);
    EXPECT_EQ(hosts.value_or(std::vector<std::string>{}), c.hosts);
    EXPECT_EQ(error.empty(), hosts.has_value());
  }
  std::string error;
  EXPECT_EQ(AddressRange({"fd00::", "fd00::1:86a0"}, error)->size(), kMaxRangeSpan + 1);
}

// A host of a family that the system does not ping is said so, never "no
// reply".
TEST(Output, TableAndJsonKeepTheOrderGiven) {
  const std::vector<std::string> hosts = {"localhost", "", "say \"hi\"\\\n", "x.invalid", "::1"};
  const std::vector<std::uint32_t> times = {48, 0xFFFFFFFF, 12'000, 0xFFFFFFFF, 0xFFFFFFFF};
  const std::vector<bool> unresolved = {false, false, false, true, false};
  const std::vector<bool> notPinged = {false, false, false, false, true};
  EXPECT_EQ(FormatTable({"localhost", "", "a", "x.invalid", "::1"}, times, unresolved, notPinged),
            "HOST       RTT\n"
            "localhost  0.048 ms\n"
            "           no reply\n"
            "a          12.000 ms\n"
            "x.invalid  cannot resolve\n"
            "::1        not pinged here\n");
  EXPECT_EQ(FormatJson(hosts, times, unresolved, notPinged),
            "[{\"host\":\"localhost\",\"rtt_ms\":0.048,\"rtt_us\":48,\"state\":\"answered\"},"
            "{\"host\":\"\",\"rtt_ms\":null,\"rtt_us\":null,\"state\":\"no reply\"},"
            "{\"host\":\"say \\\"hi\\\"\\\\\\u000a\",\"rtt_ms\":12.000,\"rtt_us\":12000,"
            "\"state\":\"answered\"},"
            "{\"host\":\"x.invalid\",\"rtt_ms\":null,\"rtt_us\":null,\"state\":\"unresolved\"},"
            "{\"host\":\"::1\",\"rtt_ms\":null,\"rtt_us\":null,\"state\":\"family not "
            "pinged\"}]\n");
}

// A host cannot forge a row or rewrite the terminal: controls, line breaks
// and invisible or reordering characters are shown escaped, and the columns
// are as wide as what is shown.
TEST(Output, TextShowsWhatCouldForgeRowsEscaped) {
  const std::vector<std::string> hosts = {"x\r\ngood.example  0 ms",
                                          "\x1b[2J\xe2\x80\xae"
                                          "1.1"};
  EXPECT_EQ(FormatTable(hosts, {kNoReply, kNoReply}, {false, false}, {false, false}),
            "HOST                         RTT\n"
            "x\\x0d\\x0agood.example  0 ms  no reply\n"
            "\\x1b[2J\\u202e1.1             no reply\n");
}

// Whatever bytes a host holds, the JSON stays valid UTF-8: text passes as it
// is, a byte that is not UTF-8 is named by the escape of the lone surrogate
// that carries it, and what would act on a screen or not be seen there is
// escaped.
TEST(Output, JsonIsValidUtf8WhateverTheHostHolds) {
  struct Case {
    std::string host;
    std::string json;
  } const cases[] = {
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a\\udcffb\""},
      {"\xC3", "\"\\udcc3\""},
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
      // Controls and what cannot be seen, by their escapes: a CSI, a
      // reordering mark, a variation selector and a tag character.
      {"\x1B[2J\x7F", "\"\\u001b[2J\\u007f\""},
      {"\xC2\x9B"
       "2J",
       "\"\\u009b2J\""},
      {"x\xE2\x80\xAE"
       "fdp",
       "\"x\\u202efdp\""},
      {"fire\xEF\xB8\x8F"
       "fox",
       "\"fire\\ufe0ffox\""},
      {"a\xF3\xA0\x81\x81", "\"a\\udb40\\udc41\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(
        FormatJson({c.host}, {1000}, {false}, {false}),
        "[{\"host\":" + c.json + ",\"rtt_ms\":1.000,\"rtt_us\":1000,\"state\":\"answered\"}]\n");
  }
}

}  // namespace
}  // namespace varnel::ping_tool
