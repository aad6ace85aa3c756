#include <gtest/gtest.h>

#include <sstream>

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
    std::uint32_t count;
    std::optional<std::string> hostsFile;
    std::vector<std::string> hosts;
  } const cases[] = {
      {{"localhost"}, 1000, "", false, Show::kAll, 0, {}, {"localhost"}},
      {{"--timeout", "250", "a", "b"}, 250, "", false, Show::kAll, 0, {}, {"a", "b"}},
      {{"-t", "250", "a"}, 250, "", false, Show::kAll, 0, {}, {"a"}},
      {{"-t250", "a"}, 250, "", false, Show::kAll, 0, {}, {"a"}},
      {{"--timeout=0", "--json", "a"}, 0, "", true, Show::kAll, 0, {}, {"a"}},
      {{"a", "--launcher", "/x/l", "b"}, 1000, "/x/l", false, Show::kAll, 0, {}, {"a", "b"}},
      {{"--launcher=/y", "--", "--json", ""}, 1000, "/y", false, Show::kAll, 0, {}, {"--json", ""}},
      {{"--timeout", "2147483647", "a"}, 2147483647, "", false, Show::kAll, 0, {}, {"a"}},
      {{"-a", "a"}, 1000, "", false, Show::kAlive, 0, {}, {"a"}},
      {{"--unreachable", "a"}, 1000, "", false, Show::kUnreachable, 0, {}, {"a"}},
      {{"-q", "-a", "a"}, 1000, "", false, Show::kNothing, 0, {}, {"a"}},
      {{"-a", "--quiet", "a"}, 1000, "", false, Show::kNothing, 0, {}, {"a"}},
      {{"-c", "3", "a"}, 1000, "", false, Show::kAll, 3, {}, {"a"}},
      {{"--count=100000", "a"}, 1000, "", false, Show::kAll, 100000, {}, {"a"}},
      {{"-f", "-"}, 1000, "", false, Show::kAll, 0, "-", {}},
      {{"--file=hosts.txt", "a"}, 1000, "", false, Show::kAll, 0, "hosts.txt", {"a"}},
      // Bundled, as fping takes them.
      {{"-qc", "3", "a"}, 1000, "", false, Show::kNothing, 3, {}, {"a"}},
      {{"-qc3", "a"}, 1000, "", false, Show::kNothing, 3, {}, {"a"}},
      {{"-at", "5", "a"}, 5, "", false, Show::kAlive, 0, {}, {"a"}},
      {{"--", "-qc"}, 1000, "", false, Show::kAll, 0, {}, {"-qc"}},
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
    EXPECT_EQ(options->count, c.count);
    EXPECT_EQ(options->hostsFile, c.hostsFile);
    EXPECT_EQ(options->hosts, c.hosts);
  }
}

TEST(ParseOptions, RefusesWhatCannotBeCalled) {
  const std::vector<std::string> cases[] = {
      {},
      {"--json"},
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
      {"-a", "-u", "a"},
      {"-c", "0", "a"},
      {"-c", "100001", "a"},
      {"--count=x", "a"},
      {"-f"},
      {"--file=", "a"},
      {"a|b"},
      {"-au", "a"},
      {"-ax", "a"},
      {"-qc"},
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
  std::istringstream in("a\n\n  # a comment\n\tb  \r\n#c\n127.0.0.3 # core switch\n   \n");
  EXPECT_EQ(ReadHosts(in), (std::vector<std::string>{"a", "b", "127.0.0.3"}));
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

  HostStats silent;
  for (int i = 0; i < 3; ++i) silent.Add(kNoReply);
  EXPECT_EQ(silent.lossPercent(), 100u);
  EXPECT_FALSE(silent.min() || silent.average() || silent.max());
}

TEST(Output, StatsTableAndJson) {
  HostStats answered, silent;
  for (std::uint32_t rtt : {0u, 1u, 1u}) answered.Add(rtt);
  for (int i = 0; i < 3; ++i) silent.Add(kNoReply);
  const std::vector<std::string> hosts = {"localhost", "10.77.0.2"};
  EXPECT_EQ(FormatStatsTable(hosts, {answered, silent}),
            "HOST       SENT  RECEIVED  LOSS  MIN/AVG/MAX\n"
            "localhost  3     3         0%    0/0.7/1 ms\n"
            "10.77.0.2  3     0         100%  -\n");
  EXPECT_EQ(FormatStatsJson(hosts, {answered, silent}),
            "[{\"host\":\"localhost\",\"sent\":3,\"received\":3,\"loss_percent\":0,"
            "\"min_ms\":0,\"avg_ms\":0.7,\"max_ms\":1},"
            "{\"host\":\"10.77.0.2\",\"sent\":3,\"received\":0,\"loss_percent\":100,"
            "\"min_ms\":null,\"avg_ms\":null,\"max_ms\":null}]\n");
  EXPECT_EQ(FormatNames(hosts), "localhost\n10.77.0.2\n");
}

TEST(Output, TableAndJsonKeepTheOrderGiven) {
  const std::vector<std::string> hosts = {"localhost", "", "say \"hi\"\\\n"};
  const std::vector<std::uint32_t> times = {0, 0xFFFFFFFF, 12};
  EXPECT_EQ(FormatTable({"localhost", "", "a"}, times),
            "HOST       RTT\n"
            "localhost  0 ms\n"
            "           no reply\n"
            "a          12 ms\n");
  EXPECT_EQ(FormatJson(hosts, times),
            "[{\"host\":\"localhost\",\"rtt_ms\":0},{\"host\":\"\",\"rtt_ms\":null},"
            "{\"host\":\"say \\\"hi\\\"\\\\\\u000a\",\"rtt_ms\":12}]\n");
}

// A host cannot forge a row or rewrite the terminal: controls, line breaks
// and invisible or reordering characters are shown escaped, and the columns
// are as wide as what is shown.
TEST(Output, TextShowsWhatCouldForgeRowsEscaped) {
  const std::vector<std::string> hosts = {"x\r\ngood.example  0 ms",
                                          "\x1b[2J\xe2\x80\xae"
                                          "1.1"};
  EXPECT_EQ(FormatTable(hosts, {kNoReply, kNoReply}),
            "HOST                         RTT\n"
            "x\\x0d\\x0agood.example  0 ms  no reply\n"
            "\\x1b[2J\\u202e1.1             no reply\n");
  EXPECT_EQ(FormatNames(hosts), "x\\x0d\\x0agood.example  0 ms\n\\x1b[2J\\u202e1.1\n");
  HostStats silent;
  silent.Add(kNoReply);
  EXPECT_EQ(FormatStatsTable({"a\nb"}, {silent}),
            "HOST    SENT  RECEIVED  LOSS  MIN/AVG/MAX\n"
            "a\\x0ab  1     0         100%  -\n");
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
    EXPECT_EQ(FormatJson({c.host}, {1}), "[{\"host\":" + c.json + ",\"rtt_ms\":1}]\n");
  }
}

}  // namespace
}  // namespace varnel::ping_tool
