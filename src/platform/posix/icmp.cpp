// The ICMP echo service (echo_service.h), built on one ICMP socket per
// batch.
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
// After <time.h>, which they rely on.
#include <linux/errqueue.h>
#include <linux/icmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/icmp.h"
#include "platform/posix/clock_ns.h"
#include "platform/posix/echo_requests.h"
#include "platform/posix/echo_service.h"
#include "platform/posix/icmp_packet.h"
#include "platform/posix/stop_signal.h"
#include "platform/stop_request.h"

namespace varnel::platform {

// One open service: its socket and its requests.
struct IcmpService {
  int fd;
  bool raw;
  std::uint16_t lastSequence;
  posix::EchoRequests requests;
};

namespace {

using posix::EchoRequest;
using posix::EchoSocket;
using Service = IcmpService;

constexpr std::uint64_t kNsPerMs = 1'000'000;
// Room for a reply to every request of a full batch, and on loopback for the
// batch's own requests too, which a raw socket also receives.
constexpr int kReceiveBufferBytes = 4 << 20;

std::uint16_t RandomBits() {
  std::uint16_t bits;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<std::uint16_t>(posix::MonotonicNs() ^ posix::MonotonicNs() >> 16 ^ getpid());
  }
  return bits;
}

std::uint32_t AsU32(Ipv4Address address) {
  std::uint32_t value;
  std::memcpy(&value, address.data(), sizeof value);
  return value;
}

// A datagram ICMP socket reports ICMP errors on its error queue, quoting the
// request as it was sent (ICMP header first).
void DrainErrors(Service& service, posix::Arrival arrival) {
  std::uint8_t packet[512];
  std::uint8_t control[512];
  sockaddr_in to = {};
  iovec data{packet, sizeof packet};
  msghdr header{&to, sizeof to, &data, 1, control, sizeof control, 0};
  for (ssize_t got; (got = recvmsg(service.fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT)) >= 0;
       header.msg_namelen = sizeof to, header.msg_controllen = sizeof control) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
      auto message = posix::ReadQueuedRequest({packet, static_cast<std::size_t>(got)});
      if (!message) continue;
      const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
      message->destination = to.sin_addr.s_addr;
      service.requests.Deliver(*message, offender->sin_addr.s_addr, arrival);
    }
  }
}

// The arrival time is the kernel's stamp on the packet, so a reply read late
// (a busy machine, a batch still pacing its sends) keeps its true time. When
// no socket on the machine had stamps on, the kernel turns stamping on a
// moment after this one asks, and a packet that arrived before then is
// stamped when read: only the first replies of such a run can be affected.
posix::Arrival ArrivalOf(msghdr& header) {
  posix::Arrival arrival{posix::RealTimeNs(), posix::MonotonicNs()};
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      arrival.stampRealNs = posix::Ns(stamp);
    }
  }
  return arrival;
}

void Drain(Service& service) {
  std::uint8_t packet[1500];
  alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(timespec))];
  sockaddr_in from = {};
  iovec data{packet, sizeof packet};
  msghdr header{&from, sizeof from, &data, 1, control, sizeof control, 0};
  for (ssize_t got; (got = recvmsg(service.fd, &header, MSG_DONTWAIT)) >= 0;
       header.msg_namelen = sizeof from, header.msg_controllen = sizeof control) {
    const auto message = posix::ReadIcmp({packet, static_cast<std::size_t>(got)}, service.raw);
    if (message) service.requests.Deliver(*message, from.sin_addr.s_addr, ArrivalOf(header));
  }
  if (!service.raw) DrainErrors(service, {posix::RealTimeNs(), posix::MonotonicNs()});
}

int OpenSocket(bool& raw) {
  raw = false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) return fd;
  raw = true;
  return socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
}

EchoSocket OpenEchoSocket() {
  EchoSocket socket;
  socket.fd = OpenSocket(socket.raw);
  socket.error = socket.fd < 0 ? errno : 0;
  return socket;
}

// The kernel owns a datagram socket's echo identifier (its local port). A
// raw socket sees every echo reply on its network, from launchers in other
// PID namespaces too, where the same process id is common (each container
// may have its own PID 1): its identifier and first sequence number are
// drawn at random for each run, so that taking another run's reply needs
// both to collide, and source and payload to match as well.
std::optional<std::uint16_t> Prepare(int fd, bool raw) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return std::nullopt;
  if (!raw) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
      return std::nullopt;
    }
    return ntohs(local.sin_port);
  }
  const icmp_filter filter{
      ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED))};
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                 sizeof kReceiveBufferBytes) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  return RandomBits();
}

}  // namespace

// Never destroyed: a service left open for a request still under way (a
// run stopped early) stays the process's to its end, reachable.
posix::EchoService& posix::EchoService::Instance() {
  static auto* service = new EchoService;
  return *service;
}

void posix::EchoService::Serve(std::uint64_t untilNs, const std::function<bool()>& done) {
  while (true) {
    for (Service* service : services_) Drain(*service);
    const std::uint64_t nowNs = MonotonicNs();
    std::uint64_t wakeNs = untilNs;
    for (Service* service : services_) wakeNs = std::min(wakeNs, service->requests.Expire(nowNs));
    if (done() || nowNs >= untilNs || StopRequested()) return;
    std::vector<pollfd> fds;
    for (Service* service : services_) fds.push_back({service->fd, POLLIN, 0});
    const std::uint64_t waitNs = wakeNs > nowNs ? wakeNs - nowNs : 0;
    const timespec wait{static_cast<time_t>(waitNs / 1'000'000'000),
                        static_cast<long>(waitNs % 1'000'000'000)};
    ppoll(fds.data(), fds.size(), &wait, WaitMask());
  }
}

void posix::EchoService::OpenEarly() { early_ = OpenEchoSocket(); }

IcmpHandle posix::EchoService::Open(ErrorCode& error) {
  const EchoSocket socket = early_ ? *std::exchange(early_, std::nullopt) : OpenEchoSocket();
  if (socket.fd < 0) {
    error = static_cast<ErrorCode>(socket.error);
    return nullptr;
  }
  const std::optional<std::uint16_t> identifier = Prepare(socket.fd, socket.raw);
  if (!identifier) {
    error = static_cast<ErrorCode>(errno);
    close(socket.fd);
    return nullptr;
  }
  auto* service =
      new Service{socket.fd, socket.raw, RandomBits(), posix::EchoRequests(*identifier)};
  services_.push_back(service);
  return service;
}

void posix::EchoService::Close(IcmpHandle icmp) {
  std::erase(services_, icmp);
  close(icmp->fd);
  delete icmp;
}

IcmpHandle OpenIcmp(ErrorCode& error) { return posix::EchoService::Instance().Open(error); }

// 0.0.0.0 (a host that did not resolve) is refused as Windows refuses it;
// Linux would otherwise answer it from the local host.
SendResult SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t>,
                    std::uint32_t timeoutMs) {
  Service& service = *icmp;
  if (AsU32(destination) == 0) return {SendState::kFailed, EDESTADDRREQ};
  const std::uint16_t sequence = ++service.lastSequence;
  const auto packet = posix::BuildEchoRequest(service.requests.identifier(), sequence, requestData);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = AsU32(destination);
  const std::uint64_t sentNs = posix::MonotonicNs();
  const std::uint64_t sentRealNs = posix::RealTimeNs();
  if (sendto(service.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to) < 0) {
    return {SendState::kFailed, static_cast<ErrorCode>(errno)};
  }
  EchoRequest request;
  request.event = event;
  request.destination = AsU32(destination);
  request.sequence = sequence;
  request.payload = requestData;
  request.sentRealNs = sentRealNs;
  request.sentNs = sentNs;
  request.deadlineNs = sentNs + std::uint64_t(timeoutMs) * kNsPerMs;
  return {SendState::kPending, 0, service.requests.Add(request)};
}

// The reply is kept with the request, not in the caller's buffer.
std::optional<std::uint32_t> ReadEchoReply(IcmpHandle icmp, EchoToken token,
                                           std::span<std::uint8_t>) {
  const EchoRequest* request = icmp->requests.Find(token);
  if (request && request->outcome == EchoRequest::Outcome::kAnswered) return request->roundTripMs;
  return std::nullopt;
}

void CloseIcmp(IcmpHandle icmp) { posix::EchoService::Instance().Close(icmp); }

}  // namespace varnel::platform
