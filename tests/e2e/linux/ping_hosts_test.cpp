// PingHosts() for real in the test network: counts and statistics per host
// as listed, the states that say why a host did not answer, and the same
// sums as varnel-ping prints.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "required_variable.h"
#include "responder/delayed_hosts.h"
#include "run_command.h"
#include "varnel/ping_hosts.h"

namespace varnel::caller {
namespace {

using namespace std::chrono_literals;

// The silent host routes for the test network, and says its errors from
// any address of its own.
bool FromRouter(const std::string& from) {
  static const std::regex router(R"(10\.77\.0\.\d+|fd77::[0-9a-f]+)");
  return std::regex_match(from, router);
}

PingRequest Quick(std::uint64_t count) {
  PingRequest request;
  request.count = count;
  request.period = 100ms;
  request.timeoutMs = 400;
  request.errors = LauncherErrors::kCapture;
  return request;
}

TEST(PingHosts, CountsEachHostAsListedAndSaysWhyOneDidNotAnswer) {
  const auto delayed = e2e::DelayedHosts(false);
  ASSERT_GE(delayed.size(), 2u);
  const std::vector<std::string> hosts = {"127.0.0.1",
                                          delayed[1].address,
                                          e2e::SilentHost(),
                                          e2e::UnreachableHost(),
                                          e2e::UnreachableHost(true),
                                          "nonexistent.invalid",
                                          "127.0.0.1",
                                          "::1"};
  // The router sends destination unreachable at most five in a burst,
  // then one a second: probes a second apart each get through once other
  // tests have spent the burst.
  PingRequest request = Quick(2);
  request.period = 1s;
  const PingResult result = PingHosts(VARNEL_LAUNCHER, hosts, request);
  ASSERT_EQ(result.status, Status::kSuccess) << result.error << result.launcherErrors;
  ASSERT_EQ(result.hostStates.size(), hosts.size());

  const std::vector<HostState> states = {HostState::kAnswered,    HostState::kAnswered,
                                         HostState::kNoReply,     HostState::kUnreachable,
                                         HostState::kUnreachable, HostState::kUnresolved,
                                         HostState::kAnswered,    HostState::kAnswered};
  const std::vector<std::uint64_t> received = {2, 2, 0, 0, 0, 0, 2, 2};
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    SCOPED_TRACE(hosts[k]);
    const Statistics& stats = result.statistics[k];
    EXPECT_EQ(result.hostStates[k], states[k]);
    EXPECT_EQ(stats.received(), received[k]);
    EXPECT_EQ(stats.sent(), states[k] == HostState::kUnresolved ? 0u : 2u);
    EXPECT_EQ(result.probes[k].size(), stats.sent());
    EXPECT_EQ(stats.isAlive(), received[k] > 0);
    EXPECT_EQ(result.sentAt[k].has_value(), stats.sent() > 0);
    if (!stats.isAlive()) continue;
    EXPECT_LE(*stats.min(), stats.average()->count() * 1us);
    EXPECT_LE(stats.average()->count() * 1us, *stats.max());
    EXPECT_TRUE(stats.jitter().has_value());
    EXPECT_EQ(result.roundTrips[k], *result.probes[k].back());
  }
  EXPECT_GE(*result.statistics[1].min(), std::chrono::milliseconds(delayed[1].delayMs));
  EXPECT_DOUBLE_EQ(result.statistics[2].loss(), 1.0);
  EXPECT_EQ(result.addresses[7], "::1") << "a literal is pinged in its own family";
  for (const std::size_t k : {3, 4}) {
    ASSERT_TRUE(result.icmpErrors[k]);
    const bool ipv6 = k == 4;
    EXPECT_EQ(result.icmpErrors[k]->type, ipv6 ? 1 : 3);
    EXPECT_TRUE(FromRouter(result.icmpErrors[k]->from)) << result.icmpErrors[k]->from;
  }
}

TEST(PingHosts, ARequestWhoseTtlRunsOutIsTimeExceededFromTheRouter) {
  PingRequest request = Quick(2);
  request.wire.timeToLive = 1;
  const std::vector<std::string> hosts = {e2e::BeyondHost(), e2e::BeyondHost(true)};
  const PingResult result = PingHosts(VARNEL_LAUNCHER, hosts, request);
  ASSERT_EQ(result.status, Status::kSuccess) << result.error << result.launcherErrors;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    SCOPED_TRACE(hosts[k]);
    EXPECT_EQ(result.hostStates[k], HostState::kTimeExceeded);
    ASSERT_TRUE(result.icmpErrors[k]);
    EXPECT_EQ(result.icmpErrors[k]->type, k == 1 ? 3 : 11);
    EXPECT_EQ(result.icmpErrors[k]->code, 0);
    EXPECT_TRUE(FromRouter(result.icmpErrors[k]->from)) << result.icmpErrors[k]->from;
    EXPECT_EQ(result.statistics[k].sent(), 2u);
  }
}

TEST(PingHosts, EventsComeForEveryProbeBeforeTheCallReturns) {
  PingRequest request = Quick(3);
  std::vector<int> sent(2), ended(2);
  request.events = [&](const PingEvent& event) {
    ASSERT_LT(event.host, 2u);
    ASSERT_LT(event.round, 3u) << "the probe's number";
    if (event.kind == PingEvent::Kind::kSent) ++sent[event.host];
    if (event.kind != PingEvent::Kind::kSent) ++ended[event.host];
  };
  const std::vector<std::string> hosts = {"127.0.0.1", e2e::SilentHost()};
  const PingResult result = PingHosts(VARNEL_LAUNCHER, hosts, request);
  ASSERT_EQ(result.status, Status::kSuccess) << result.error;
  EXPECT_EQ(sent, (std::vector<int>{3, 3}));
  EXPECT_EQ(ended, (std::vector<int>{3, 3}));
}

TEST(PingHosts, RefusesACountOfNone) {
  PingRequest request;
  request.count = 0;
  const std::vector<std::string> hosts = {"127.0.0.1"};
  EXPECT_EQ(PingHosts(VARNEL_LAUNCHER, hosts, request).status, Status::kBadArgument);
}

// varnel-ping -c's lines for `host`: each probe's time in ms (nothing for
// a timed-out one) on its output, and its summary's sent, received and
// min/avg/max on its errors.
struct ToolCount {
  std::vector<std::optional<double>> probes;
  std::uint64_t sent = 0, received = 0;
  std::optional<double> min, avg, max;
};

ToolCount ToolLines(const e2e::Output& tool, const std::string& host) {
  ToolCount count;
  const std::string name = std::regex_replace(host, std::regex(R"(\.)"), R"(\.)");
  const std::regex probe(name + R"( +: \[\d+\], (?:\d+ bytes, ([0-9.]+) ms|timed out).*)");
  const std::regex summary(name + R"( +: xmt/rcv/%loss = (\d+)/(\d+)/\d+%)"
                                  R"((?:, min/avg/max = ([0-9.]+)/([0-9.]+)/([0-9.]+))?)");
  std::istringstream lines(tool.out + tool.err);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, match, probe)) {
      count.probes.push_back(match[1].matched ? std::optional(std::stod(match[1])) : std::nullopt);
    } else if (std::regex_match(line, match, summary)) {
      count.sent = std::stoull(match[1]);
      count.received = std::stoull(match[2]);
      if (match[3].matched) {
        count.min = std::stod(match[3]);
        count.avg = std::stod(match[4]);
        count.max = std::stod(match[5]);
      }
    }
  }
  return count;
}

TEST(PingHosts, SumsUpAsVarnelPingPrints) {
  const auto delayed = e2e::DelayedHosts(false);
  const std::vector<std::string> hosts = {"127.0.0.1", delayed[1].address, e2e::SilentHost()};
  std::string command = "VARNEL_LAUNCH=" VARNEL_LAUNCHER " " VARNEL_PING " -c 4 -p 100 -t 400";
  for (const auto& host : hosts) command += " " + host;
  const e2e::Output tool = e2e::RunCommand(command);
  const PingResult library = PingHosts(VARNEL_LAUNCHER, hosts, Quick(4));
  ASSERT_EQ(library.status, Status::kSuccess) << library.error;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    SCOPED_TRACE(hosts[k]);
    const ToolCount printed = ToolLines(tool, hosts[k]);
    // The tool's summary is the sum of its own probes, as the library sums.
    Statistics ofProbes;
    for (const auto& time : printed.probes) {
      ofProbes.Add(time ? std::optional(std::chrono::microseconds(std::llround(*time * 1000)))
                        : std::nullopt);
    }
    ASSERT_EQ(printed.probes.size(), 4u) << tool.out << tool.err;
    EXPECT_EQ(printed.sent, ofProbes.sent());
    EXPECT_EQ(printed.received, ofProbes.received());
    EXPECT_EQ(printed.min.has_value(), ofProbes.isAlive());
    if (printed.min) {
      EXPECT_DOUBLE_EQ(*printed.min, ofProbes.min()->count() / 1000.0);
      EXPECT_DOUBLE_EQ(*printed.max, ofProbes.max()->count() / 1000.0);
      // Each probe's line is rounded to three digits as the average is, and
      // to 0.001 ms at least.
      EXPECT_NEAR(*printed.avg, ofProbes.average()->count() / 1000.0, 0.001 + *printed.avg * 0.01);
    }
    // And the library's own run of the same hosts counts the same.
    const Statistics& counted = library.statistics[k];
    EXPECT_EQ(counted.sent(), printed.sent);
    EXPECT_EQ(counted.received(), printed.received);
    if (printed.min) {
      EXPECT_NEAR(counted.min()->count() / 1000.0, *printed.min, 1.0);
    }
  }
}

}  // namespace
}  // namespace varnel::caller
