// A test host that answers ICMP echo requests after a known delay, so that
// the launcher's round-trip times can be checked against the truth.
//   echo_responder ADDRESS:DELAY_MS...
// Runs in a network namespace whose kernel ignores echo requests
// (net.ipv4.icmp_echo_ignore_all=1): one raw socket per address, bound to
// it, answers each request once its address's delay has passed, copying
// identifier, sequence and payload. Prints "ready" once every socket is
// bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <vector>

namespace {

struct Host {
  int fd;
  std::int64_t delayNs;
};

struct Answer {
  std::int64_t dueNs;
  int fd;
  sockaddr_in to;
  std::vector<std::uint8_t> reply;
  bool operator>(const Answer& other) const { return dueNs > other.dueNs; }
};

// Real time, the clock of the kernel's arrival stamps.
std::int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::uint16_t Checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    sum += bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

Host Bind(const std::string& hostAndDelay) {
  const std::size_t colon = hostAndDelay.find(':');
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  if (colon == std::string::npos ||
      inet_pton(AF_INET, hostAndDelay.substr(0, colon).c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "echo_responder: not ADDRESS:DELAY_MS: %s\n", hostAndDelay.c_str());
    std::exit(2);
  }
  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  const int on = 1;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    std::perror("echo_responder: raw socket");
    std::exit(1);
  }
  return {fd, std::atoll(hostAndDelay.c_str() + colon + 1) * 1'000'000};
}

// The reply to an echo request read from a raw socket (IP header first), or
// nothing for anything else.
std::vector<std::uint8_t> ReplyTo(const std::uint8_t* packet, std::size_t size) {
  if (size < 20) return {};
  const std::size_t ipLength = (packet[0] & 0x0F) * 4u;
  if (size < ipLength + 8 || packet[ipLength] != 8) return {};
  std::vector<std::uint8_t> reply(packet + ipLength, packet + size);
  reply[0] = 0;
  reply[2] = reply[3] = 0;
  const std::uint16_t checksum = Checksum(reply);
  reply[2] = checksum >> 8, reply[3] = checksum & 0xFF;
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Host> hosts;
  for (int i = 1; i < argc; ++i) hosts.push_back(Bind(argv[i]));
  std::vector<pollfd> fds;
  for (const Host& host : hosts) fds.push_back({host.fd, POLLIN, 0});
  std::printf("ready\n");
  std::fflush(stdout);

  std::priority_queue<Answer, std::vector<Answer>, std::greater<>> answers;
  while (true) {
    while (!answers.empty() && answers.top().dueNs <= NowNs()) {
      const Answer& answer = answers.top();
      sendto(answer.fd, answer.reply.data(), answer.reply.size(), 0,
             reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to);
      answers.pop();
    }
    const std::int64_t waitNs =
        answers.empty() ? 1'000'000'000 : std::max<std::int64_t>(0, answers.top().dueNs - NowNs());
    const timespec wait{static_cast<time_t>(waitNs / 1'000'000'000),
                        static_cast<long>(waitNs % 1'000'000'000)};
    if (ppoll(fds.data(), fds.size(), &wait, nullptr) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      std::uint8_t packet[1500];
      alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(timespec))];
      sockaddr_in from = {};
      iovec data{packet, sizeof packet};
      msghdr header{&from, sizeof from, &data, 1, control, sizeof control, 0};
      const ssize_t got = recvmsg(hosts[i].fd, &header, MSG_DONTWAIT);
      if (got <= 0) continue;
      // The delay counts from the request's arrival, not from this read.
      std::int64_t arrivedNs = NowNs();
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec stamp;
          std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
          arrivedNs = std::int64_t(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
        }
      }
      auto reply = ReplyTo(packet, static_cast<std::size_t>(got));
      if (!reply.empty()) {
        answers.push({arrivedNs + hosts[i].delayNs, hosts[i].fd, from, std::move(reply)});
      }
    }
  }
}
