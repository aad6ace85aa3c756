// Runs the built launcher's ping mode for real, inside the network namespace
// that netns-run made: only loopback and the namespace's own silent host.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <thread>

#include "launcher_process.h"
#include "ping_command_line.h"
#include "required_variable.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kFailed = 255;  // -1 as a Linux exit code

std::vector<std::string> Loopback(int n) {
  std::vector<std::string> hosts;
  for (int i = 0; i < n; ++i)
    hosts.push_back("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  return hosts;
}

TEST(Ping, ReportsRoundTripTimesOfEachHostInOrder) {
  const std::string silent = varnel::e2e::SilentHost();
  const std::vector<std::string> hosts = {"127.0.0.1", "localhost", "",       "nonexistent.invalid",
                                          silent,      "127.0.0.1", "0.0.0.0"};
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 300);
  ASSERT_TRUE(result.delivered) << result.error;
  ASSERT_EQ(result.roundTripTimes.size(), hosts.size());
  for (std::size_t k : {0, 1, 5}) EXPECT_LT(result.roundTripTimes[k], 50u) << hosts[k];
  for (std::size_t k : {2, 3, 4, 6}) EXPECT_EQ(result.roundTripTimes[k], kNoReply) << hosts[k];
  // The address pinged for each, none for those that did not resolve.
  const std::vector<std::string> addresses = {"127.0.0.1", "127.0.0.1", "",       "",
                                              silent,      "127.0.0.1", "0.0.0.0"};
  EXPECT_EQ(result.addresses, addresses);
}

// The launcher says on its standard error that it could not send to
// 0.0.0.0; the caller chooses where that line goes.
TEST(Ping, CallerChoosesWhereTheLaunchersErrorsGo) {
  const std::vector<std::string> hosts = {"0.0.0.0"};
  // The system text ends in a line feed, and the diagnostic adds its own.
  const std::string line = "PingBatch: IcmpSendEcho2 failed with Destination address required\n\n";
  struct Case {
    LauncherErrors errors;
    std::string captured, passedThrough;
  } const cases[] = {
      {LauncherErrors::kPassThrough, "", line},
      {LauncherErrors::kCapture, line, ""},
      {LauncherErrors::kDiscard, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.errors));
    testing::internal::CaptureStderr();
    const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 100, std::nullopt, c.errors);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.passedThrough);
    ASSERT_TRUE(result.delivered) << result.error;
    EXPECT_EQ(result.launcherErrors, c.captured);
  }
}

TEST(Ping, FillsEverySlotFor256Hosts) {
  const auto hosts = Loopback(256);
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 1000);
  ASSERT_TRUE(result.delivered) << result.error;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    EXPECT_LT(result.roundTripTimes[k], 100u) << hosts[k];
  }
}

// The time-out is the behaviour here: a silent host holds the run for about
// the time-out and no longer.
TEST(Ping, SilentHostHoldsTheRunForTheTimeout) {
  const std::vector<std::string> hosts = {varnel::e2e::SilentHost(), "127.0.0.1"};
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 700);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.roundTripTimes[0], kNoReply);
  EXPECT_LT(result.roundTripTimes[1], 50u);
  EXPECT_GE(elapsed, 700ms);
  EXPECT_LT(elapsed, 700ms + 1500ms);
}

// More hosts than one launcher takes: three launchers, a silent host in
// each. They overlap, so the sweep waits out the time-out once (about
// 5.2 s of sends and 4 s), where launchers one after another would take
// three (over 17 s). The bound is generous; the shape is what is tested.
TEST(Ping, SweepOfSeveralLaunchersWaitsOutOneTimeout) {
  auto hosts = Loopback(520);
  for (std::size_t k : {0, 300, 519}) hosts[k] = varnel::e2e::SilentHost();
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 4000);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result.delivered) << result.error;
  ASSERT_EQ(result.roundTripTimes.size(), hosts.size());
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const bool silent = k == 0 || k == 300 || k == 519;
    EXPECT_EQ(result.roundTripTimes[k] == kNoReply, silent) << k;
    EXPECT_EQ(result.hostStates[k], silent ? HostState::kNoReply : HostState::kAnswered) << k;
  }
  EXPECT_GE(elapsed, 4000ms);
  EXPECT_LT(elapsed, 5200ms + 2 * 4000ms);
}

// A launcher that fails ends the sweep with its failure, and none of the
// hosts' times is given as if the sweep had been whole.
TEST(Ping, SweepEndsWithTheFailureOfOneLauncher) {
  const PingResult result = Ping("/tmp", Loopback(300), 100);
  EXPECT_EQ(result.status, Status::kCannotStart);
  EXPECT_FALSE(result.delivered);
  EXPECT_TRUE(result.roundTripTimes.empty());
}

// Nobody holds 10.77.0.99 on the silent host's link: once address resolution
// gives up, the kernel reports the host unreachable, and that error ends the
// request long before its time-out.
// A stop aimed at one call ends that call alone, with what its launcher
// knew; a call of another thread goes on to its end.
TEST(Ping, AStopAimedAtOneCallLeavesAnotherRunning) {
  const std::vector<std::string> hosts = {"127.0.0.1", varnel::e2e::SilentHost()};
  std::stop_source stop;
  const Clock::time_point start = Clock::now();
  std::optional<PingResult> other;
  Clock::duration otherTook{};
  std::thread otherThread([&] {
    other = Ping(VARNEL_LAUNCHER, hosts, 3000);
    otherTook = Clock::now() - start;
  });
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const PingResult stopped =
      Ping(VARNEL_LAUNCHER, hosts, 3000, std::nullopt, LauncherErrors::kPassThrough,
           kLauncherInterval, AddressFamily::kIpv4, {}, stop.get_token());
  const Clock::duration took = Clock::now() - start;
  stopper.join();
  otherThread.join();

  EXPECT_EQ(stopped.status, Status::kStopped) << stopped.error;
  EXPECT_LT(took, 2000ms) << "the stopped call waited out its time-out";
  ASSERT_EQ(stopped.hostStates.size(), 2u);
  EXPECT_EQ(stopped.hostStates[0], HostState::kAnswered);
  EXPECT_EQ(stopped.hostStates[1], HostState::kNoReply);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, Status::kSuccess) << other->error;
  EXPECT_GE(otherTook, 3000ms);
  // A token already stopped stops the call before anything is sent.
  const PingResult before =
      Ping(VARNEL_LAUNCHER, hosts, 3000, std::nullopt, LauncherErrors::kPassThrough,
           kLauncherInterval, AddressFamily::kIpv4, {}, stop.get_token());
  EXPECT_EQ(before.status, Status::kStopped);
}

TEST(Ping, UnreachableHostEndsItsRequestEarly) {
  const std::vector<std::string> hosts = {"10.77.0.99"};
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 20000);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.roundTripTimes[0], kNoReply);
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(Ping, CallerRefusesWhatTheLauncherCannotReport) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
    std::string pipename;
  } const cases[] = {
      {"a host with a bar", {"a|b"}, "/p"},
      {"a host with a NUL", {"127.0.0.1", std::string("a\0b", 3), "127.0.0.2"}, "/p"},
      {"257 hosts", Loopback(257), "/p"},
      {"a pipe path with a bar", {"127.0.0.1"}, "/tmp/a|b/report"},
      {"a pipe path with a NUL", {"127.0.0.1"}, std::string("/tmp/a\0b", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(PingCommandLine(c.hosts, 100, c.pipename, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_EQ(*PingCommandLine(Loopback(2), 100, "/p", error), "ICMP|100|/p|127.0.0.1|127.0.0.2|");
}

// A run that ends before the pipe leaves the caller's server without a client.
TEST(Ping, RefusedRunsNeverConnect) {
  std::string hosts257;
  for (const auto& host : Loopback(257)) hosts257 += host + "|";
  struct Case {
    const char* name;
    std::string afterPipe;
  } const cases[] = {
      {"three fields", ""},
      {"one host without its bar", "127.0.0.1"},
      {"257 hosts", hosts257},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartError error;
    auto server = ReportServer::Create(error);
    ASSERT_TRUE(server) << error.reason;
    auto launcher =
        Process::Start(VARNEL_LAUNCHER, "ICMP|100|" + server->pipename() + "|" + c.afterPipe,
                       LauncherErrors::kPassThrough, error);
    ASSERT_TRUE(launcher) << error.reason;
    const Report report = server->Receive(*launcher, Clock::now() + 5s);
    EXPECT_EQ(launcher->Wait(), kFailed);
    EXPECT_FALSE(report.connected);
  }
}

// Servers that are not a free message pipe: nothing is written, -1.
class PipeFault : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varnel-pipe-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "pipe").string();
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    fs::remove_all(dir_);
  }
  int Listen(int type, int backlog) {
    const int fd = socket(AF_UNIX, type | SOCK_NONBLOCK, 0);
    fds_.push_back(fd);
    const sockaddr_un address = Address();
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    return fd;
  }
  void Connect() {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    fds_.push_back(fd);
    const sockaddr_un address = Address();
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  std::optional<std::uint32_t> RunLauncher() {
    StartError error;
    auto launcher = Process::Start(VARNEL_LAUNCHER, "ICMP|100|" + path_ + "|127.0.0.1|",
                                   LauncherErrors::kPassThrough, error);
    EXPECT_TRUE(launcher) << error.reason;
    return launcher ? launcher->Wait() : std::nullopt;
  }
  static bool Pending(int listener) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }
  sockaddr_un Address() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  fs::path dir_;
  std::string path_;
  std::vector<int> fds_;
};

TEST_F(PipeFault, NoSocketAtThePath) { EXPECT_EQ(RunLauncher(), kFailed); }

TEST_F(PipeFault, StreamSocketGetsNothing) {
  const int listener = Listen(SOCK_STREAM, 4);
  EXPECT_EQ(RunLauncher(), kFailed);
  EXPECT_FALSE(Pending(listener));
}

TEST_F(PipeFault, BusySocketFailsAtOnce) {
  const int listener = Listen(SOCK_SEQPACKET, 0);
  Connect();  // fills the backlog: no free instance is left
  const auto start = Clock::now();
  EXPECT_EQ(RunLauncher(), kFailed);
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(Pending(listener));
  EXPECT_FALSE(Pending(listener));
}

}  // namespace
}  // namespace varnel::caller
