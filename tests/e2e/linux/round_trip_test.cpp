// Round-trip times against the truth: the namespace's responder answers each
// address after a known delay (netns-run, VARNEL_DELAYED_HOSTS).
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "responder/delayed_hosts.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using e2e::DelayedHost;
using e2e::DelayedHosts;

// The delayed host whose answer takes `delayMs`.
std::string HostWithDelay(std::uint32_t delayMs) {
  for (const DelayedHost& host : DelayedHosts()) {
    if (host.delayMs == delayMs) return host.address;
  }
  ADD_FAILURE() << "no host answers after " << delayMs << " ms";
  return "";
}

// A time may read above the truth by what a loaded machine adds: the
// responder wakes late, or the launcher is paused between reading its clock
// and sending. The slack is far above such pauses (5 ms seen under load) and
// far below the faults these tests name: a time read 150 ms late, another
// host's time (the delays lie 40 ms or more apart), or a time counted from
// an earlier send of the batch (10 ms more per target before it).
constexpr std::uint32_t kSlackMs = 20;

// Each slot holds its own host's time: at least the delay, within the slack
// of it. A host that answers after the time-out reads no reply, and the run
// ends at its time-out instead of waiting for that answer.
TEST(RoundTrip, EachSlotHoldsItsOwnHostsDelay) {
  constexpr std::uint32_t kTimeoutMs = 600;
  const std::vector<DelayedHost> delayed = DelayedHosts();
  ASSERT_FALSE(delayed.empty());
  for (std::size_t n : {delayed.size(), std::size_t{256}}) {
    SCOPED_TRACE(n);
    const auto start = Clock::now();
    const PingResult result = Ping(VARNEL_LAUNCHER, e2e::Repeated(delayed, n), kTimeoutMs);
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(result.delivered) << result.error;
    e2e::ExpectOwnDelays(delayed, result.roundTripTimes, kTimeoutMs, kSlackMs);
    EXPECT_LT(elapsed, std::chrono::milliseconds(10 * n + kTimeoutMs + 250));
  }
}

// The time is the kernel's arrival stamp, not the moment the launcher got
// round to reading: a launcher made to read every packet 150 ms late still
// reports the host's own time. The kernel turns stamping on for the whole
// machine a moment after the first socket asks for it, and stamps a packet
// that arrived before then when it is read; a socket of the test's own keeps
// stamping on, so that the loopback reply, which arrives within the send,
// is stamped on arrival.
TEST(RoundTrip, ReplyReadLateKeepsItsArrivalTime) {
  const int stamped = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ASSERT_EQ(setsockopt(stamped, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
  std::this_thread::sleep_for(100ms);
  const std::vector<std::string> hosts = {"127.0.0.1", HostWithDelay(40)};
  const std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("LD_PRELOAD", VARNEL_SLOW_READER, 1);
  setenv("ASAN_OPTIONS", (sanitizer + ":verify_asan_link_order=0").c_str(), 1);
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 1000);
  unsetenv("LD_PRELOAD");
  setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
  close(stamped);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_LE(result.roundTripTimes[0], kSlackMs);
  EXPECT_GE(result.roundTripTimes[1], 40u);
  EXPECT_LE(result.roundTripTimes[1], 40 + kSlackMs);
}

// Two launchers with the same process id, as in two containers on one
// network, each PID 1 of its own PID namespace. The second starts while the
// first one's request is on its way; over raw sockets both see that reply,
// and the second must not take it for its own.
TEST(RoundTrip, LaunchersWithTheSameProcessIdKeepTheirOwnReplies) {
  const fs::path wrapper = fs::temp_directory_path() / ("varnel-pid1-" + std::to_string(getpid()));
  std::ofstream(wrapper) << "#!/bin/sh\nexec unshare --pid --fork " VARNEL_LAUNCHER " \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const std::vector<std::string> hosts = {HostWithDelay(300)};
  PingResult first;
  std::thread earlier([&] { first = Ping(wrapper.string(), hosts, 100); });
  std::this_thread::sleep_for(150ms);
  const PingResult second = Ping(wrapper.string(), hosts, 1000);
  earlier.join();
  fs::remove(wrapper);
  ASSERT_TRUE(first.delivered) << first.error;
  ASSERT_TRUE(second.delivered) << second.error;
  EXPECT_EQ(first.roundTripTimes[0], kNoReply);
  EXPECT_GE(second.roundTripTimes[0], 300u);
  EXPECT_LE(second.roundTripTimes[0], 300 + kSlackMs);
}

// Name resolution has no bound a caller could derive from the time-out and
// the host count: with a name server that never answers, the launcher
// resolves for longer than the old margin of 5 s and then still delivers.
TEST(RoundTrip, CallerWaitsForASlowResolver) {
  const int nameServer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(nameServer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path conf = fs::temp_directory_path() / ("varnel-resolv-" + std::to_string(getpid()));
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:3 attempts:2\n";
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
  const std::vector<std::string> hosts = {"127.0.0.1", "slow.example"};
  const auto start = Clock::now();
  const PingResult result = Ping(VARNEL_LAUNCHER, hosts, 100);
  const auto elapsed = Clock::now() - start;
  umount("/etc/resolv.conf");
  fs::remove(conf);
  close(nameServer);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_LE(result.roundTripTimes[0], kSlackMs);
  EXPECT_EQ(result.roundTripTimes[1], kNoReply);
  EXPECT_GT(elapsed, 5s);
}

}  // namespace
}  // namespace varnel::caller
