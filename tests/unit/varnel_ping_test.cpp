#include <gtest/gtest.h>

#include "options.h"
#include "output.h"

namespace varnel::ping_tool {
namespace {

TEST(ParseOptions, ReadsAValidCall) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t timeoutMs;
    std::string launcher;
    bool json;
    std::vector<std::string> hosts;
  } const cases[] = {
      {{"localhost"}, 1000, "", false, {"localhost"}},
      {{"--timeout", "250", "a", "b"}, 250, "", false, {"a", "b"}},
      {{"--timeout=0", "--json", "a"}, 0, "", true, {"a"}},
      {{"a", "--launcher", "/x/varnel-launch", "b"}, 1000, "/x/varnel-launch", false, {"a", "b"}},
      {{"--launcher=/y", "--", "--json", ""}, 1000, "/y", false, {"--json", ""}},
      {{"--timeout", "2147483647", "a"}, 2147483647, "", false, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = ParseOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->timeoutMs, c.timeoutMs);
    EXPECT_EQ(options->launcher, c.launcher);
    EXPECT_EQ(options->json, c.json);
    EXPECT_EQ(options->hosts, c.hosts);
  }
}

TEST(ParseOptions, RefusesWhatCannotBeCalled) {
  const std::vector<std::string> hosts257(257, "h");
  const std::vector<std::string> cases[] = {
      {},
      {"--json"},
      {"--timeout", "a"},
      {"--timeout"},
      {"--timeout=-1", "a"},
      {"--timeout=2147483648", "a"},
      {"--timeout=1e3", "a"},
      {"--launcher"},
      {"--launcher=", "a"},
      {"--verbose", "a"},
      {"a|b"},
      hosts257,
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_TRUE(ParseOptions({"--help", "--bogus"}, error)->help);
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

// Whatever bytes a host holds, the JSON stays valid UTF-8: text passes as it
// is, and a byte that is not UTF-8 is named by the escape of the lone
// surrogate that carries it.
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
      {"\x1B[2J\x7F", "\"\\u001b[2J\x7F\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(FormatJson({c.host}, {1}), "[{\"host\":" + c.json + ",\"rtt_ms\":1}]\n");
  }
}

}  // namespace
}  // namespace varnel::ping_tool
