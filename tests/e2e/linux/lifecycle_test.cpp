// The launcher's lifecycle as each kind of caller meets it: a caller of the
// original protocol, which stops a launcher and tries again on the same
// socket; one that asked for hand-over, which stops a launcher while it is
// still looking names up; and a terminal's quit key, which reaches every
// launcher of the foreground group.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/report_socket.h"
#include "ping/extensions.h"
#include "ping/report_format.h"
#include "required_variable.h"

extern char** environ;

namespace varnel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varnel-lifecycle-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "report").string();
    listener_ = e2e::ListenForReports(path_, 8);
    ASSERT_GE(listener_, 0) << std::strerror(errno);
  }
  void TearDown() override {
    close(listener_);
    fs::remove_all(dir_);
  }

  // Starts `argv` (the launcher, or a program that ends by running it)
  // with the extension words `words`, none for a caller of the original
  // protocol.
  static pid_t Spawn(std::vector<std::string> argv, const std::string& words) {
    std::vector<std::string> variables;
    const std::string ours = std::string(kExtensionsVariable) + "=";
    for (char** variable = environ; *variable; ++variable) {
      if (!std::string_view(*variable).starts_with(ours)) variables.emplace_back(*variable);
    }
    if (!words.empty()) variables.push_back(ours + words);
    std::vector<char*> environment, arguments;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    for (std::string& argument : argv) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(
        posix_spawn(&pid, arguments[0], nullptr, nullptr, arguments.data(), environment.data()), 0);
    return pid;
  }
  std::string CommandLine(std::uint32_t timeoutMs, const std::vector<std::string>& hosts) const {
    std::string line = "ICMP|" + std::to_string(timeoutMs) + "|" + path_ + "|";
    for (const std::string& host : hosts) line += host + "|";
    return line;
  }
  pid_t Start(std::uint32_t timeoutMs, const std::vector<std::string>& hosts,
              const std::string& words = "") const {
    return Spawn({VARNEL_LAUNCHER, CommandLine(timeoutMs, hosts)}, words);
  }
  // The next connection waiting, or -1 when there is none.
  int Accept() const { return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }
  // The packets of one connection, up to its end.
  static std::vector<std::string> Packets(int connection) {
    std::vector<std::string> packets;
    const int flags = fcntl(connection, F_GETFL);
    fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[2048];
    for (ssize_t got; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
      packets.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    close(connection);
    return packets;
  }
  static int Status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  fs::path dir_;
  std::string path_;
  int listener_ = -1;
};

// A caller of the original protocol that ends a launcher and starts
// another on the same socket reads the second one's report first: the one
// it ended, by SIGTERM or SIGKILL, never connected, and did not succeed.
TEST_F(Lifecycle, TheOriginalCallerNeverHearsFromALauncherItEnded) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t ended = Start(3000, {"127.0.0.1", e2e::SilentHost()});
    std::this_thread::sleep_for(300ms);
    kill(ended, signal);
    const int status = Status(ended);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_LT(Accept(), 0) << "the ended launcher connected";

    const pid_t retry = Start(500, {"127.0.0.1"});
    EXPECT_EQ(Status(retry), 0);
    const int connection = Accept();
    ASSERT_GE(connection, 0);
    const auto packets = Packets(connection);
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), kReportSize);
    const auto slots =
        DecodeReport({reinterpret_cast<const std::uint8_t*>(packets[0].data()), kReportSize}, 1);
    EXPECT_LT(slots[0], 100u) << "the report is not the retry's";
    EXPECT_LT(Accept(), 0);
  }
}

// A resolver that never answers holds a lookup for its whole time-out; a
// stop that comes meanwhile ends the run at once, with the report of what
// it has (nothing) for a caller that asked for hand-over, and nothing sent.
TEST_F(Lifecycle, AStopEndsTheRunWhileNamesAreLookedUp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root of the test's namespace to mount a resolver";
  const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_port = htons(53);
  server.sin_addr.s_addr = htonl(0x7F000035);  // 127.0.0.53
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  const std::string resolver = (dir_ / "resolv.conf").string();
  std::ofstream(resolver) << "nameserver 127.0.0.53\noptions timeout:5 attempts:3\n";
  const std::string mountAndRun = "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" \"$2\"";
  const pid_t launcher = Spawn(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", mountAndRun,
       resolver, VARNEL_LAUNCHER, CommandLine(1000, {"nowhere.invalid.test", "127.0.0.1"})},
      "handover");
  std::this_thread::sleep_for(500ms);
  const auto stopped = Clock::now();
  kill(launcher, SIGTERM);
  const int status = Status(launcher);
  const auto took = Clock::now() - stopped;
  close(silent);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_LT(took, 3s) << "the stop waited for the lookup";
  const int connection = Accept();
  ASSERT_GE(connection, 0);
  const auto packets = Packets(connection);
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(packets[1].size(), kReportSize);
  for (const std::uint32_t slot :
       DecodeReport({reinterpret_cast<const std::uint8_t*>(packets[1].data()), kReportSize}, 2)) {
    EXPECT_EQ(slot, kNoReply);
  }
}

// The quit key's SIGQUIT reaches every launcher of the foreground group:
// each keeps on to its report, whatever its caller asked for.
TEST_F(Lifecycle, SigquitNeverEndsARun) {
  for (const std::string words : {"", "handover us"}) {
    SCOPED_TRACE(words);
    const pid_t launcher = Start(1000, {"127.0.0.1", e2e::SilentHost()}, words);
    std::this_thread::sleep_for(300ms);
    kill(launcher, SIGQUIT);
    const int status = Status(launcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const int connection = Accept();
    ASSERT_GE(connection, 0);
    const auto packets = Packets(connection);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().size(), kReportSize);
  }
}

}  // namespace
}  // namespace varnel
