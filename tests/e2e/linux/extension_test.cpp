// The launcher's two protocols side by side: the original one, which a
// caller gets unless it asks (whole milliseconds, IPv4 only, one message),
// and the one that the library asks for through the launcher's environment
// (microseconds, IPv6), run over the test network's hosts of both families.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_process.h"
#include "ping/extensions.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"
#include "varnel/ping_call.h"

extern char** environ;

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a time may read above its host's delay on a loaded machine (see
// round_trip_test.cpp), in microseconds.
constexpr std::uint32_t kSlackUs = 20'000;

struct Sent {
  Report report;
  std::vector<std::uint32_t> slots;
  std::vector<LauncherEvent> events;  // as they came
  std::vector<Clock::time_point> heardAt;
};

// Runs the launcher for `hosts` as a caller that sets `extensions` in its
// environment (nothing: a caller of the original protocol), and reads what
// it sends.
Sent RunLauncher(const std::vector<std::string>& hosts, std::optional<std::string> extensions) {
  StartError error;
  auto server = ReportServer::Create(error);
  EXPECT_TRUE(server) << error.reason;
  if (!server) return {};
  std::string commandLine = "ICMP|1000|" + server->pipename() + "|";
  for (const std::string& host : hosts) commandLine += host + "|";
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) {
    if (!std::string_view(*variable).starts_with(std::string(kExtensionsVariable) + "=")) {
      variables.emplace_back(*variable);
    }
  }
  if (extensions) variables.push_back(std::string(kExtensionsVariable) + "=" + *extensions);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string program = VARNEL_LAUNCHER;
  char* argv[] = {program.data(), commandLine.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environment.data()), 0);
  // Receive waits on a Process of the library's; this one only says when
  // the launcher has ended.
  struct Spawned : Process {
    explicit Spawned(pid_t pid) : pid_(pid) {}
    bool Exited() override { return waitpid(pid_, &status_, WNOHANG) == pid_; }
    void Terminate() override { kill(pid_, SIGKILL); }
    void Stop() override { kill(pid_, SIGTERM); }
    bool WaitUntil(Clock::time_point) override { return true; }
    std::optional<std::uint32_t> Wait() override { return 0; }
    std::string CapturedErrors(Clock::time_point) override { return ""; }
    pid_t pid_;
    int status_ = 0;
  } launcher(pid);
  Sent run;
  Progress progress;
  progress.events = [&run](std::span<const LauncherEvent> events) {
    for (const LauncherEvent& event : events) {
      run.events.push_back(event);
      run.heardAt.push_back(Clock::now());
    }
  };
  run.report = server->Receive(launcher, Clock::now() + 10s, progress);
  waitpid(pid, nullptr, 0);
  run.slots = DecodeReport(run.report.message, hosts.size());
  return run;
}

// The same hosts of both families through each protocol.
class Protocols : public ::testing::Test {
 protected:
  void SetUp() override {
    delayed4_ = e2e::DelayedHosts(false);
    delayed6_ = e2e::DelayedHosts(true);
    ASSERT_GE(delayed4_.size(), 2u);
    ASSERT_GE(delayed6_.size(), 3u);
    hosts_ = {"127.0.0.1",          "::1",
              delayed6_[1].address, e2e::SilentHost6(),
              delayed4_[1].address, delayed6_[2].address};
  }
  std::vector<e2e::DelayedHost> delayed4_, delayed6_;
  std::vector<std::string> hosts_;
};

// A caller of the original protocol gets what it always got: no message
// before the report, whole milliseconds, and an IPv6 host not pinged, as a
// host that does not resolve to IPv4 never was.
TEST_F(Protocols, TheOriginalCallerGetsTheOriginalReport) {
  const Sent run = RunLauncher(hosts_, std::nullopt);
  ASSERT_EQ(run.report.message.size(), kReportSize);
  EXPECT_FALSE(run.report.taken);
  EXPECT_LT(run.slots[0], 20u);
  for (std::size_t k : {1, 2, 3, 5}) EXPECT_EQ(run.slots[k], kNoReply) << hosts_[k];
  EXPECT_GE(run.slots[4], delayed4_[1].delayMs);
  EXPECT_LE(run.slots[4], delayed4_[1].delayMs + kSlackUs / 1000);
}

// A launcher that is asked says what it took, then reports microseconds,
// and pings IPv6 hosts with ICMPv6 echo, each at its own delay.
TEST_F(Protocols, AnAskingCallerGetsMicrosecondsAndIpv6) {
  for (const std::string asked : {"us ipv6", "ipv6 us later-words"}) {
    SCOPED_TRACE(asked);
    const Sent run = RunLauncher(hosts_, asked);
    ASSERT_EQ(run.report.message.size(), kReportSize);
    ASSERT_TRUE(run.report.taken);
    EXPECT_TRUE(run.report.taken->microseconds);
    EXPECT_TRUE(run.report.taken->ipv6);
    EXPECT_EQ(run.report.taken->resolutionUs, 1u);
    EXPECT_LT(run.slots[0], 20'000u);
    EXPECT_LT(run.slots[1], 20'000u);
    EXPECT_EQ(run.slots[3], kNoReply) << "the silent IPv6 host";
    const std::pair<std::size_t, std::uint32_t> delayed[] = {
        {2, delayed6_[1].delayMs}, {4, delayed4_[1].delayMs}, {5, delayed6_[2].delayMs}};
    for (const auto& [k, delayMs] : delayed) {
      EXPECT_GE(run.slots[k], delayMs * 1000) << hosts_[k];
      EXPECT_LE(run.slots[k], delayMs * 1000 + kSlackUs) << hosts_[k];
    }
  }
}

// Asked for one extension alone, the launcher takes that one: microseconds
// over IPv4 only, or IPv6 in whole milliseconds.
TEST_F(Protocols, EachExtensionStandsAlone) {
  const Sent micro = RunLauncher(hosts_, "us");
  ASSERT_TRUE(micro.report.taken);
  EXPECT_FALSE(micro.report.taken->ipv6);
  EXPECT_EQ(micro.slots[1], kNoReply);
  EXPECT_GE(micro.slots[4], delayed4_[1].delayMs * 1000);
  const Sent ipv6 = RunLauncher(hosts_, "ipv6");
  ASSERT_TRUE(ipv6.report.taken);
  EXPECT_FALSE(ipv6.report.taken->microseconds);
  EXPECT_GE(ipv6.slots[2], delayed6_[1].delayMs);
  EXPECT_LE(ipv6.slots[2], delayed6_[1].delayMs + kSlackUs / 1000);
  const Sent none = RunLauncher(hosts_, "words no launcher knows");
  EXPECT_TRUE(none.report.taken) << "asked, it answers, though it took nothing";
  EXPECT_EQ(none.slots[1], kNoReply);
}

// The library in microseconds and by family: each host's time as measured,
// its whole milliseconds cut down from it, and the family that chose it.
TEST_F(Protocols, TheLibraryGivesMicrosecondsByFamily) {
  struct Case {
    AddressFamily family;
    std::vector<HostState> states;
  } const cases[] = {
      {AddressFamily::kAny,
       {HostState::kAnswered, HostState::kAnswered, HostState::kAnswered, HostState::kNoReply,
        HostState::kAnswered, HostState::kAnswered}},
      {AddressFamily::kIpv4,
       {HostState::kAnswered, HostState::kUnresolved, HostState::kUnresolved,
        HostState::kUnresolved, HostState::kAnswered, HostState::kUnresolved}},
      {AddressFamily::kIpv6,
       {HostState::kUnresolved, HostState::kAnswered, HostState::kAnswered, HostState::kNoReply,
        HostState::kUnresolved, HostState::kAnswered}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    const PingResult result = Ping(VARNEL_LAUNCHER, hosts_, 1000, std::nullopt,
                                   LauncherErrors::kPassThrough, kLauncherInterval, c.family);
    ASSERT_TRUE(result.delivered) << result.error;
    EXPECT_EQ(result.hostStates, c.states);
    EXPECT_EQ(result.resolution, 1us);
    for (std::size_t k = 0; k < hosts_.size(); ++k) {
      const bool answered = result.hostStates[k] == HostState::kAnswered;
      EXPECT_EQ(result.roundTripTimes[k],
                answered ? result.roundTrips[k].count() / 1000 : kNoReply);
    }
  }
  const PingResult any = Ping(VARNEL_LAUNCHER, hosts_, 1000, std::nullopt,
                              LauncherErrors::kPassThrough, kLauncherInterval, AddressFamily::kAny);
  ASSERT_TRUE(any.delivered) << any.error;
  EXPECT_LT(any.roundTrips[1], 20ms) << "::1";
  EXPECT_GE(any.roundTrips[2], std::chrono::milliseconds(delayed6_[1].delayMs));
  EXPECT_LE(any.roundTrips[2],
            std::chrono::milliseconds(delayed6_[1].delayMs) + std::chrono::microseconds(kSlackUs));
  EXPECT_EQ(Ping(VARNEL_LAUNCHER, hosts_, 300).hostStates[1], HostState::kUnresolved)
      << "IPv4 only, unless asked";
}

}  // namespace
}  // namespace varnel::caller

namespace varnel::caller {
namespace {

using Kind = LauncherEvent::Kind;

// The events of `host`, in the order they came.
std::vector<LauncherEvent> EventsOf(const Sent& run, std::size_t host) {
  std::vector<LauncherEvent> events;
  for (const LauncherEvent& event : run.events) {
    if (event.host == host) events.push_back(event);
  }
  return events;
}

// Asked for events, the launcher tells each request's send, then its reply
// (with the replier, the data it echoed and its TTL), the ICMP or ICMPv6
// error that a router sent in its place, or its end at its time-out; each
// as it happens, a reply while later requests are still to be sent, and
// every one before the report, whose slots hold the replies' times.
TEST_F(Protocols, TheStreamTellsEachEventAsItHappens) {
  std::vector<std::string> hosts = hosts_;
  hosts.push_back(e2e::UnreachableHost());
  hosts.push_back(e2e::UnreachableHost(true));
  hosts.push_back(e2e::SilentHost());
  const Sent run = RunLauncher(hosts, "us ipv6 events");
  ASSERT_EQ(run.report.message.size(), kReportSize);
  ASSERT_TRUE(run.report.taken);
  EXPECT_TRUE(run.report.taken->events);
  const std::size_t unreachable = 6, unreachable6 = 7, silent4 = 8;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    SCOPED_TRACE(hosts[k]);
    const std::vector<LauncherEvent> events = EventsOf(run, k);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::kSent);
    const LauncherEvent& end = events[1];
    EXPECT_GE(end.atUs, events[0].atUs);
    if (k == 3 || k == silent4) {
      EXPECT_EQ(end.kind, Kind::kLost);
      EXPECT_GE(end.atUs - events[0].atUs, 1'000'000u) << "given up at its time-out";
      EXPECT_EQ(run.slots[k], kNoReply);
    } else if (k == unreachable || k == unreachable6) {
      const bool v6 = k == unreachable6;
      EXPECT_EQ(end.kind, Kind::kError);
      EXPECT_EQ(end.type, v6 ? 1 : 3) << "destination unreachable";
      EXPECT_EQ(end.code, v6 ? 0 : 1) << "no route, or host unreachable";
      // The router answers from an address of its own, which it chooses.
      std::vector<std::string> router = {v6 ? e2e::SilentHost6() : e2e::SilentHost()};
      for (const auto& delayed : v6 ? delayed6_ : delayed4_) router.push_back(delayed.address);
      EXPECT_NE(std::ranges::find(router, end.from), router.end()) << end.from;
      EXPECT_EQ(run.slots[k], kNoReply);
    } else {
      EXPECT_EQ(end.kind, Kind::kReply);
      EXPECT_EQ(end.from, hosts[k]);
      EXPECT_EQ(end.bytes, 32u);
      EXPECT_TRUE(end.ttl);
      EXPECT_EQ(end.roundTripUs, run.slots[k]) << "the report holds the time told";
      EXPECT_GE(end.atUs - events[0].atUs + kSlackUs, end.roundTripUs);
    }
  }
  // The loopback hosts answered long before the last request went out, and
  // were told of at once.
  const auto lastSend = std::ranges::find_if(run.events, [&](const LauncherEvent& event) {
    return event.kind == Kind::kSent && event.host == hosts.size() - 1;
  });
  const auto firstReply = std::ranges::find_if(
      run.events, [](const LauncherEvent& event) { return event.kind == Kind::kReply; });
  EXPECT_LT(firstReply, lastSend);
  const auto told = firstReply - run.events.begin();
  EXPECT_LT(run.heardAt[told] - LauncherTime(run.events[told].atUs), 20ms);
}

// Not asked, the launcher tells no event, and its report is the same.
TEST_F(Protocols, NoEventWithoutTheWord) {
  const Sent run = RunLauncher({"127.0.0.1", e2e::UnreachableHost()}, "us");
  EXPECT_TRUE(run.events.empty());
  ASSERT_EQ(run.report.message.size(), kReportSize);
  EXPECT_EQ(run.slots[1], kNoReply);
}

}  // namespace
}  // namespace varnel::caller
