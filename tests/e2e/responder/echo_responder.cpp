// A test host that answers ICMP echo requests after a known delay, so that
// the launcher's round-trip times can be checked against the truth.
//   echo_responder ADDRESS:DELAY_MS...
// ADDRESS is IPv4 or IPv6 (the delay follows its last colon). Runs in a
// network namespace whose kernel ignores echo requests of both families
// (net.ipv4.icmp_echo_ignore_all=1, net.ipv6.icmp.echo_ignore_all=1): one
// raw socket per address, bound to it, answers each request once its
// address's delay has passed, copying identifier, sequence and payload.
// Prints "ready" once every socket is bound.
#include <arpa/inet.h>
#include <netinet/icmp6.h>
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
  bool v6;
  std::int64_t delayNs;
};

union Address {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

struct Answer {
  std::int64_t dueNs;
  int fd;
  Address to;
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
  const std::size_t colon = hostAndDelay.rfind(':');
  const std::string host = hostAndDelay.substr(0, colon);
  Address address = {};
  const bool v6 = host.find(':') != std::string::npos;
  const bool parsed = v6 ? inet_pton(AF_INET6, host.c_str(), &address.v6.sin6_addr) == 1
                         : inet_pton(AF_INET, host.c_str(), &address.v4.sin_addr) == 1;
  if (colon == std::string::npos || !parsed) {
    std::fprintf(stderr, "echo_responder: not ADDRESS:DELAY_MS: %s\n", hostAndDelay.c_str());
    std::exit(2);
  }
  address.any.sa_family = v6 ? AF_INET6 : AF_INET;
  const int fd =
      v6 ? socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) : socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  const int on = 1;
  if (fd < 0 || bind(fd, &address.any, v6 ? sizeof address.v6 : sizeof address.v4) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    std::perror("echo_responder: raw socket");
    std::exit(1);
  }
  if (v6) {
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  }
  return {fd, v6, std::atoll(hostAndDelay.c_str() + colon + 1) * 1'000'000};
}

// The reply to an ICMPv6 echo request, which a raw socket delivers ICMPv6
// header first; its kernel fills in the checksum.
std::vector<std::uint8_t> ReplyTo6(const std::uint8_t* packet, std::size_t size) {
  if (size < 8 || packet[0] != ICMP6_ECHO_REQUEST) return {};
  std::vector<std::uint8_t> reply(packet, packet + size);
  reply[0] = ICMP6_ECHO_REPLY;
  reply[2] = reply[3] = 0;
  return reply;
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
      const socklen_t length =
          answer.to.any.sa_family == AF_INET6 ? sizeof answer.to.v6 : sizeof answer.to.v4;
      sendto(answer.fd, answer.reply.data(), answer.reply.size(), 0, &answer.to.any, length);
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
      Address from = {};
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
      const auto size = static_cast<std::size_t>(got);
      auto reply = hosts[i].v6 ? ReplyTo6(packet, size) : ReplyTo(packet, size);
      if (!reply.empty()) {
        answers.push({arrivedNs + hosts[i].delayNs, hosts[i].fd, from, std::move(reply)});
      }
    }
  }
}
