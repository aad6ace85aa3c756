// Sweeps and rounds seen from the wire: each echo request as the loopback
// device carries it (a raw ICMP socket), or as it leaves for the silent
// host's network (a packet socket on its veth), with the kernel's time.
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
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
#include <map>
#include <thread>
#include <vector>

#include "required_variable.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

using namespace std::chrono_literals;

struct Sent {
  double ms;          // when the request crossed the loopback device
  std::uint16_t id;   // the launcher's ICMP identifier
  std::uint16_t seq;  // its sequence number, one up from its launcher's last
};

// How many launchers sent `sent`: each sends under one identifier, with
// sequence numbers one after another (wrapping at 65536) from a first of
// its own. Over a raw socket both are drawn at random, so two launchers
// may share an identifier, but then not a run of sequence numbers: each
// run, taken around the circle of sequence numbers, ends at one gap.
std::size_t Launchers(const std::vector<Sent>& sent) {
  std::map<std::uint16_t, std::vector<std::uint16_t>> byId;
  for (const Sent& request : sent) byId[request.id].push_back(request.seq);
  std::size_t runs = 0;
  for (auto& [id, sequences] : byId) {
    std::ranges::sort(sequences);
    for (std::size_t k = 0; k < sequences.size(); ++k) {
      const std::uint16_t next = sequences[(k + 1) % sequences.size()];
      if (next != static_cast<std::uint16_t>(sequences[k] + 1)) ++runs;
    }
  }
  return runs;
}

// Every echo request to 127.0.0.0/16 while it runs, or with `silentNet`
// every one that leaves for 10.77.0.0/24.
class Capture {
 public:
  explicit Capture(bool silentNet = false)
      : silentNet_(silentNet),
        // Only taps of every protocol see what leaves.
        socket_(silentNet ? ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL))
                          : ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) {
    if (silentNet_ && socket_ >= 0) {
      sockaddr_ll device{};
      device.sll_family = AF_PACKET;
      device.sll_protocol = htons(ETH_P_ALL);
      device.sll_ifindex = static_cast<int>(if_nametoindex("vsilent0"));
      bind(socket_, reinterpret_cast<sockaddr*>(&device), sizeof device);
    }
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
      sockaddr_ll from{};
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(socket_, &message, 0);
      if (got < static_cast<ssize_t>(sizeof(ip) + 8)) continue;
      ip header;
      std::memcpy(&header, packet, sizeof header);
      const unsigned char* icmp = packet + header.ip_hl * 4;
      const std::uint32_t to = ntohl(header.ip_dst.s_addr);
      const bool watched = silentNet_
                               ? from.sll_pkttype == PACKET_OUTGOING &&
                                     from.sll_protocol == htons(ETH_P_IP) && to >> 8 == 0x0A4D00
                               : to >> 16 == 0x7F00;
      if (header.ip_p != IPPROTO_ICMP || icmp[0] != ICMP_ECHO || !watched) continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMPNS) continue;
        timespec at;
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        sent_.push_back({at.tv_sec * 1e3 + at.tv_nsec / 1e6,
                         static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]),
                         static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7])});
      }
    }
  }

  bool silentNet_;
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

// More hosts than one launcher takes are lanes side by side, each taking
// every sixth host at six times the interval, their slots falling between
// each other's: the sends are 2 ms apart, and no more go out in any 100 ms
// than the interval allows. A lane that begins late keeps to its own
// slots, from a later one, and never sends beside another.
TEST(Pace, LanesOfLaunchersKeepOnePace) {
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

  EXPECT_EQ(Launchers(sent), 6u) << "one lane for each 256 hosts or fewer";
  // Over 100 ms and over a second, the 50 and 500 that the interval gives;
  // twice the interval's rate, as lanes that sent together would give, is
  // far beyond either bound.
  EXPECT_LE(MostIn(100, sent), 53u);
  EXPECT_LE(MostIn(1000, sent), 503u);
  // 1,500 sends 2 ms apart take 3 s; a loaded machine (a load of 20 on two
  // cores) starts a lane late, and its sends move on with it.
  const double span = sent.back().ms - sent.front().ms;
  EXPECT_GT(span, 2900);
  EXPECT_LT(span, 7500);
}

// One launcher keeps any interval itself, above its own default pace too.
TEST(Pace, OneLauncherKeepsALongerInterval) {
  Capture capture;
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  const PingResult result =
      Ping(VARNEL_LAUNCHER, Loopback(12), 500, std::nullopt, LauncherErrors::kPassThrough, 40ms);
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  ASSERT_TRUE(result.delivered) << result.error;
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(Launchers(sent), 1u);
  std::vector<double> gaps;
  for (std::size_t k = 1; k < sent.size(); ++k) gaps.push_back(sent[k].ms - sent[k - 1].ms);
  std::ranges::sort(gaps);
  EXPECT_GE(gaps.front(), 39) << "no send closer than the interval";
  // A send that wakes late moves the rest on, so a loaded machine stretches
  // the gaps (a median of 43.9 ms was seen with a second test run beside
  // it); the interval plus the launcher's own pace of 10 ms, which a
  // launcher that added the two would keep, stays out of reach.
  EXPECT_LT(gaps[gaps.size() / 2], 50);
  // Eleven intervals; a send that comes late moves the rest on with it.
  const double span = sent.back().ms - sent.front().ms;
  EXPECT_GE(span, 11 * 40 - 1);
  EXPECT_LT(span, 2500);
}

// Rounds overlap while a silent host keeps their launchers waiting out a
// long time-out, and keep one pace all the same: with a period shorter
// than the hosts' sends, each round starts as the one before has sent,
// timed from when its launchers really began. fping's 11 ms gaps put 10
// requests in any 100 ms; two rounds sending at once put 18 or more.
TEST(Pace, RoundsKeepOnePaceWhileEarlierOnesStillWait) {
  Capture capture(true);
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  const std::vector<std::string> hosts(80, e2e::SilentHost());
  std::vector<std::uint64_t> handed;
  const PingResult ended = PingRounds(
      VARNEL_LAUNCHER, hosts, 3000, {6, 100ms},
      [&](std::uint64_t round, const PingResult& result) {
        handed.push_back(round);
        EXPECT_EQ(std::ranges::count(result.hostStates, HostState::kNoReply), 80) << round;
        return true;
      },
      LauncherErrors::kPassThrough, 11ms);
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  EXPECT_EQ(handed, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(sent.size(), 480u);
  EXPECT_LE(MostIn(100, sent), 13u);
  EXPECT_LE(MostIn(1000, sent), 100u);
  EXPECT_GT(sent.back().ms - sent.front().ms, 479 * 11 * 0.95);
}

// A counted run of 256 hosts is one launcher from its start to its end, at
// a short interval and at a long one.
class OneLauncher : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(OneLauncher, CarriesACountedRunOf256Hosts) {
  Capture capture;
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  std::vector<std::uint64_t> handed;
  const PingResult ended = PingRounds(
      VARNEL_LAUNCHER, Loopback(256), 500, {2, 0ms},
      [&](std::uint64_t round, const PingResult& result) {
        handed.push_back(round);
        EXPECT_EQ(std::ranges::count(result.hostStates, HostState::kAnswered), 256) << round;
        return true;
      },
      LauncherErrors::kPassThrough, GetParam());
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  EXPECT_EQ(handed, (std::vector<std::uint64_t>{0, 1}));
  ASSERT_EQ(sent.size(), 512u);
  EXPECT_EQ(Launchers(sent), 1u);
  const auto allowed = static_cast<std::size_t>(100 / GetParam().count());
  EXPECT_LE(MostIn(100, sent), std::max<std::size_t>(allowed, 1) + 1);
}

INSTANTIATE_TEST_SUITE_P(Pace, OneLauncher, testing::Values(1ms, 25ms));

// fping's retries: each try once the one before has timed out, each
// time-out the back-off times the one before (200, 300, 450, 675 ms).
TEST(Pace, RetriesFollowTheBackOff) {
  Capture capture(true);
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  Rounds rounds;
  rounds.retries = 3;
  rounds.backoff = 1.5;
  std::vector<std::uint32_t> attempts;
  const auto start = std::chrono::steady_clock::now();
  const PingResult ended = PingRounds(
      VARNEL_LAUNCHER, {{e2e::SilentHost()}}, 200, rounds,
      [](std::uint64_t, const PingResult& result) {
        EXPECT_EQ(result.hostStates, std::vector{HostState::kNoReply});
        return true;
      },
      [&](const PingEvent& event) {
        if (event.kind == PingEvent::Kind::kLost) attempts.push_back(event.attempt);
      });
  const auto took = std::chrono::steady_clock::now() - start;
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  EXPECT_EQ(attempts, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(sent.size(), 4u);
  const double expected[] = {200, 300, 450};
  for (std::size_t k = 0; k < 3; ++k) {
    const double gap = sent[k + 1].ms - sent[k].ms;
    EXPECT_GE(gap, expected[k] - 1) << k;
    EXPECT_LT(gap, expected[k] + 150) << k << ": a loaded machine runs the launcher late";
  }
  EXPECT_GE(took, 1625ms) << "the last try waits out its own time-out";
}

// A consumer that takes its time holds up no send: the launcher keeps the
// rounds' times while the library reads what it tells.
TEST(Pace, ASlowConsumerDoesNotMoveTheSends) {
  Capture capture;
  ASSERT_TRUE(capture.open()) << std::strerror(errno);
  std::size_t heard = 0;
  const PingResult ended = PingRounds(
      VARNEL_LAUNCHER, Loopback(4), 500, {10, 100ms},
      [](std::uint64_t, const PingResult&) { return true; },
      [&](const PingEvent&) {
        if (heard++ == 0) std::this_thread::sleep_for(700ms);
      });
  std::this_thread::sleep_for(100ms);
  const std::vector<Sent> sent = capture.Stop();
  EXPECT_EQ(ended.status, Status::kSuccess) << ended.error;
  EXPECT_EQ(heard, 80u) << "a send and a reply of each host in each round";
  ASSERT_EQ(sent.size(), 40u);
  // Each round's first send a period after the one before's, and never
  // more sends in 100 ms than the interval allows (a loaded machine runs a
  // round late, and the next one keeps its time); a consumer that held
  // them up would put seven rounds' sends, 28, at once.
  EXPECT_LE(MostIn(100, sent), 10u);
  const double span = sent.back().ms - sent.front().ms;
  EXPECT_GT(span, 9 * 100 + 30 - 1);
  EXPECT_LT(span, 9 * 100 + 30 + 300);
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
