// A sweep at an interval below the launcher's pace, seen from the wire: a
// raw ICMP socket in the test's namespace sees each echo request as the
// loopback device carries it, with the kernel's time of arrival.
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

using namespace std::chrono_literals;

struct Sent {
  double ms;         // when the request crossed the loopback device
  std::uint16_t id;  // the launcher's ICMP identifier: one per launcher
};

// Every echo request to 127.0.0.0/16 while it runs.
class Capture {
 public:
  Capture() : socket_(::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) {
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const timeval step{0, 50'000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    if (socket_ >= 0) reader_ = std::thread([this] { Read(); });
  }
  ~Capture() { Stop(); }
  bool open() const { return socket_ >= 0; }

  std::vector<Sent> Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    return sent_;
  }

 private:
  void Read() {
    while (!stop_) {
      unsigned char packet[1500];
      alignas(cmsghdr) char control[256];
      iovec part{packet, sizeof packet};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(socket_, &message, 0);
      if (got < static_cast<ssize_t>(sizeof(ip) + 8)) continue;
      ip header;
      std::memcpy(&header, packet, sizeof header);
      const unsigned char* icmp = packet + header.ip_hl * 4;
      const bool toLoopbackNet = (ntohl(header.ip_dst.s_addr) >> 16) == 0x7F00;
      if (icmp[0] != ICMP_ECHO || !toLoopbackNet) continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMPNS) continue;
        timespec at;
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        sent_.push_back({at.tv_sec * 1e3 + at.tv_nsec / 1e6,
                         static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5])});
      }
    }
  }

  int socket_;
  std::atomic<bool> stop_ = false;
  std::thread reader_;
  std::vector<Sent> sent_;
};

std::vector<std::string> Loopback(int n) {
  std::vector<std::string> hosts;
  for (int i = 0; i < n; ++i)
    hosts.push_back("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  return hosts;
}

// The most requests in any `window` ms of the capture.
std::size_t MostIn(double window, const std::vector<Sent>& sent) {
  std::size_t most = 0;
  for (std::size_t first = 0, last = 0; first < sent.size(); ++first) {
    while (last < sent.size() && sent[last].ms < sent[first].ms + window) ++last;
    most = std::max(most, last - first);
  }
  return most;
}

// At 2 ms five launchers send side by side, each at its 10 ms, and each
// hands over to a second when its 256 hosts are sent. Where each one's
// sends fall between the others' hangs on how long the system takes to
// start it (a millisecond or several on a virtual machine), so the sends
// are 2 ms apart on average, and no more go out in any 100 ms than the
// interval allows.
TEST(Pace, ASweepBelowTheLaunchersPaceKeepsTheIntervalAcrossLaunchers) {
  Capture capture;
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  constexpr int kHosts = 1500;
  const PingResult result =
      Ping(VARNEL_LAUNCHER, Loopback(kHosts), 500, std::nullopt, LauncherErrors::kPassThrough, 2ms);
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(std::ranges::count(result.hostStates, HostState::kAnswered), kHosts);
  ASSERT_EQ(sent.size(), std::size_t{kHosts});

  std::set<std::uint16_t> launchers;
  for (const Sent& request : sent) launchers.insert(request.id);
  EXPECT_EQ(launchers.size(), 10u) << "five side by side, each followed by a second";
  std::set<std::uint16_t> first;
  for (std::size_t k = 0; k < 20; ++k) first.insert(sent[k].id);
  EXPECT_EQ(first.size(), 5u) << "the first sends come from five launchers in turn";
  // Over 100 ms and over a second, the 50 and 500 that the interval gives,
  // and some more where a launcher that began late catches up on its own
  // schedule (the sanitizers, a loaded machine). Twice the interval's rate,
  // as lanes that sent together would give, is far beyond either bound.
  EXPECT_LE(MostIn(100, sent), 75u);
  EXPECT_LE(MostIn(1000, sent), 550u);
  // At the launcher's own pace the sweep would take 15 s.
  const double span = sent.back().ms - sent.front().ms;
  EXPECT_GT(span, 2900);
  EXPECT_LT(span, 4000);
}

// An interval above the pace gives each host a launcher of its own. Each
// sends once it has started, which takes a program from a millisecond to
// tens of them (the sanitizers' runtime, a loaded machine), so single
// gaps vary; the sweep as a whole keeps the interval.
TEST(Pace, ASweepAboveTheLaunchersPaceSendsTheIntervalApart) {
  Capture capture;
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  const PingResult result =
      Ping(VARNEL_LAUNCHER, Loopback(12), 500, std::nullopt, LauncherErrors::kPassThrough, 40ms);
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  ASSERT_TRUE(result.delivered) << result.error;
  ASSERT_EQ(sent.size(), 12u);
  std::set<std::uint16_t> launchers;
  for (const Sent& request : sent) launchers.insert(request.id);
  EXPECT_EQ(launchers.size(), 12u);
  std::vector<double> gaps;
  for (std::size_t k = 1; k < sent.size(); ++k) gaps.push_back(sent[k].ms - sent[k - 1].ms);
  std::ranges::sort(gaps);
  EXPECT_GT(gaps[gaps.size() / 2], 30);
  EXPECT_LT(gaps[gaps.size() / 2], 55);
  // Eleven intervals; one launcher after another would take 110 ms.
  const double span = sent.back().ms - sent.front().ms;
  EXPECT_GT(span, 11 * 40 * 0.8);
  EXPECT_LT(span, 11 * 40 * 1.5);
}

TEST(Pace, AnIntervalOutsideOneMillisecondToAMinuteIsRefused) {
  for (const auto interval : {0ms, std::chrono::milliseconds(60'001)}) {
    const PingResult result = Ping(VARNEL_LAUNCHER, Loopback(1), 100, std::nullopt,
                                   LauncherErrors::kPassThrough, interval);
    EXPECT_EQ(result.status, Status::kBadArgument) << interval.count();
    EXPECT_EQ(result.error, "the interval must be from 1 ms to 60000 ms");
  }
}

}  // namespace
}  // namespace varnel::caller
