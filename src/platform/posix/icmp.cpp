// The ICMP echo service as Windows offers it (requests that complete in the
// background, fill a reply buffer and signal an event), built on one ICMP
// socket per batch. Linux has no background to run it in: every blocking
// call of this seam (PauseUntil, WaitForAll, TakeSignal) reads the replies that
// have arrived, so a round-trip time is taken when its reply arrives, never
// after time spent pacing later sends.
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
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/icmp.h"
#include "platform/posix/completion_event.h"
#include "platform/posix/icmp_packet.h"
#include "platform/posix/privilege.h"

namespace varnel::platform {
namespace {

using posix::CompletionEvent;

struct Request {
  CompletionEvent* event;
  std::span<std::uint8_t> replyBuffer;
  std::uint32_t destination;
  std::uint16_t sequence;
  // The caller's request data, which lives until the service is closed.
  std::span<const std::uint8_t> payload;
  // The kernel stamps a reply's arrival on the real-time clock.
  std::uint64_t sentRealNs;
  std::uint64_t deadlineNs;
  std::uint32_t replies = 0;
  bool completed = false;
};

struct Service {
  int fd;
  bool raw;
  std::uint16_t identifier;
  std::uint16_t lastSequence = 0;
  std::vector<Request> requests;
};

std::vector<Service*> services;
std::uint32_t lastError = 0;

struct EchoSocket {
  int fd = -1;
  int error = 0;  // why there is no socket
  bool raw = false;
};
// The socket that OpenIcmpEarly made while privilege was held, if it ran.
std::optional<EchoSocket> early;

constexpr std::uint64_t kNsPerMs = 1'000'000;
// Room for a reply to every request of a full batch, and on loopback for the
// batch's own requests too, which a raw socket also receives.
constexpr int kReceiveBufferBytes = 4 << 20;

std::uint64_t Ns(const timespec& time) {
  return std::uint64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::uint64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Ns(now);
}

std::uint64_t RealNowNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Ns(now);
}

std::uint16_t RandomBits() {
  std::uint16_t bits;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<std::uint16_t>(NowNs() ^ NowNs() >> 16 ^ getpid());
  }
  return bits;
}

std::uint32_t AsU32(Ipv4Address address) {
  std::uint32_t value;
  std::memcpy(&value, address.data(), sizeof value);
  return value;
}

void Complete(Request& request, std::uint32_t address, std::uint32_t status,
              std::uint32_t roundTripTime) {
  const EchoReplyHead head{address, status, roundTripTime};
  std::memcpy(request.replyBuffer.data(), &head, sizeof head);
  request.replies = 1;
  request.completed = true;
  if (request.event) request.event->signalled = true;
}

Request* Pending(Service& service, std::uint16_t identifier, std::uint16_t sequence,
                 std::uint32_t destination) {
  if (identifier != service.identifier) return nullptr;
  for (Request& request : service.requests) {
    if (!request.completed && request.sequence == sequence && request.destination == destination) {
      return &request;
    }
  }
  return nullptr;
}

void Deliver(Service& service, const posix::IcmpMessage& message, std::uint32_t sender,
             std::uint64_t arrivedRealNs) {
  if (message.isReply) {
    Request* request = Pending(service, message.identifier, message.sequence, sender);
    if (request && std::ranges::equal(message.payload, request->payload)) {
      const std::uint64_t roundTripNs =
          arrivedRealNs > request->sentRealNs ? arrivedRealNs - request->sentRealNs : 0;
      Complete(*request, sender, kIpSuccess, static_cast<std::uint32_t>(roundTripNs / kNsPerMs));
    }
  } else if (Request* request =
                 Pending(service, message.identifier, message.sequence, message.destination)) {
    Complete(*request, sender, message.errorStatus, 0);
  }
}

// A datagram ICMP socket reports ICMP errors on its error queue, quoting the
// request as it was sent (ICMP header first).
void DrainErrors(Service& service, std::uint64_t arrivedRealNs) {
  std::uint8_t packet[512];
  std::uint8_t control[512];
  sockaddr_in to = {};
  iovec data{packet, sizeof packet};
  msghdr header{&to, sizeof to, &data, 1, control, sizeof control, 0};
  for (ssize_t got; (got = recvmsg(service.fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT)) >= 0;
       header.msg_namelen = sizeof to, header.msg_controllen = sizeof control) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
      const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
      if (got < 8) continue;
      posix::IcmpMessage message;
      message.identifier = static_cast<std::uint16_t>(packet[4] << 8 | packet[5]);
      message.sequence = static_cast<std::uint16_t>(packet[6] << 8 | packet[7]);
      message.destination = to.sin_addr.s_addr;
      message.errorStatus = error->ee_origin == SO_EE_ORIGIN_ICMP
                                ? posix::ErrorStatus(error->ee_type)
                                : posix::kIpGeneralFailure;
      Deliver(service, message, offender->sin_addr.s_addr, arrivedRealNs);
    }
  }
}

// The arrival time is the kernel's stamp on the packet, so a reply read late
// (a busy machine, a batch still pacing its sends) keeps its true time. When
// no socket on the machine had stamps on, the kernel turns stamping on a
// moment after this one asks, and a packet that arrived before then is
// stamped when read: only the first replies of such a run can be affected.
std::uint64_t ArrivalRealNs(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      return Ns(stamp);
    }
  }
  return RealNowNs();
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
    if (message) Deliver(service, *message, from.sin_addr.s_addr, ArrivalRealNs(header));
  }
  if (!service.raw) DrainErrors(service, RealNowNs());
}

// A request that outlives its own time-out completes without a reply, as the
// Windows service completes it.
std::uint64_t ExpireRequests(std::uint64_t nowNs) {
  std::uint64_t nextDeadline = UINT64_MAX;
  for (Service* service : services) {
    for (Request& request : service->requests) {
      if (request.completed) continue;
      if (nowNs >= request.deadlineNs) {
        request.completed = true;
        if (request.event) request.event->signalled = true;
      } else {
        nextDeadline = std::min(nextDeadline, request.deadlineNs);
      }
    }
  }
  return nextDeadline;
}

// Runs the service until `untilNs` or until `done` holds.
void Pump(std::uint64_t untilNs, const std::function<bool()>& done) {
  while (true) {
    for (Service* service : services) Drain(*service);
    const std::uint64_t nowNs = NowNs();
    const std::uint64_t wakeNs = std::min(untilNs, ExpireRequests(nowNs));
    if (done() || nowNs >= untilNs) return;
    std::vector<pollfd> fds;
    for (Service* service : services) fds.push_back({service->fd, POLLIN, 0});
    const std::uint64_t waitNs = wakeNs > nowNs ? wakeNs - nowNs : 0;
    const timespec wait{static_cast<time_t>(waitNs / 1'000'000'000),
                        static_cast<long>(waitNs % 1'000'000'000)};
    ppoll(fds.data(), fds.size(), &wait, nullptr);
  }
}

std::uint64_t DeadlineNs(std::uint32_t timeoutMs) {
  return NowNs() + std::uint64_t(timeoutMs) * kNsPerMs;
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
bool Prepare(Service& service) {
  const int on = 1;
  service.lastSequence = RandomBits();
  if (setsockopt(service.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return false;
  if (!service.raw) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (bind(service.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(service.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return false;
    }
    service.identifier = ntohs(local.sin_port);
    return setsockopt(service.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
  }
  service.identifier = RandomBits();
  const icmp_filter filter{
      ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED))};
  setsockopt(service.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  if (setsockopt(service.fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                 sizeof kReceiveBufferBytes) != 0) {
    setsockopt(service.fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  return true;
}

}  // namespace

IcmpHandle OpenIcmp() {
  const EchoSocket socket = early ? *std::exchange(early, std::nullopt) : OpenEchoSocket();
  if (socket.fd < 0) {
    lastError = socket.error;
    return nullptr;
  }
  const int fd = socket.fd;
  const bool raw = socket.raw;
  auto* service = new Service{fd, raw, 0, 0, {}};
  if (!Prepare(*service)) {
    lastError = errno;
    close(fd);
    delete service;
    return nullptr;
  }
  services.push_back(service);
  return service;
}

// 0.0.0.0 (a host that did not resolve) is refused as Windows refuses it;
// Linux would otherwise answer it from the local host.
std::uint32_t SendEcho(IcmpHandle icmp, EventHandle event, Ipv4Address destination,
                       std::span<const std::uint8_t> requestData,
                       std::span<std::uint8_t> replyBuffer, std::uint32_t timeout) {
  auto& service = *static_cast<Service*>(icmp);
  if (AsU32(destination) == 0) {
    lastError = EDESTADDRREQ;
    return 0;
  }
  const std::uint16_t sequence = ++service.lastSequence;
  const auto packet = posix::BuildEchoRequest(service.identifier, sequence, requestData);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = AsU32(destination);
  const std::uint64_t sentNs = NowNs();
  const std::uint64_t sentRealNs = RealNowNs();
  if (sendto(service.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to) < 0) {
    lastError = errno;
    return 0;
  }
  service.requests.push_back({static_cast<CompletionEvent*>(event), replyBuffer, AsU32(destination),
                              sequence, requestData, sentRealNs,
                              sentNs + std::uint64_t(timeout) * kNsPerMs});
  lastError = kErrorIoPending;
  return 0;
}

std::uint32_t ParseReplies(std::span<std::uint8_t> replyBuffer) {
  for (Service* service : services) {
    for (const Request& request : service->requests) {
      if (request.replyBuffer.data() == replyBuffer.data()) return request.replies;
    }
  }
  return 0;
}

void CloseIcmp(IcmpHandle icmp) {
  auto* service = static_cast<Service*>(icmp);
  std::erase(services, service);
  close(service->fd);
  delete service;
}

std::uint32_t LastError() { return lastError; }

void posix::OpenIcmpEarly() { early = OpenEchoSocket(); }

void PauseUntil(std::uint64_t deadline) {
  Pump(deadline * 1000, [] { return false; });
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeout) {
  const auto allSignalled = [events] {
    return std::ranges::all_of(
        events, [](EventHandle event) { return static_cast<CompletionEvent*>(event)->signalled; });
  };
  Pump(timeout == kWaitForever ? UINT64_MAX : DeadlineNs(timeout), allSignalled);
  if (!allSignalled()) return false;
  for (EventHandle event : events) static_cast<CompletionEvent*>(event)->signalled = false;
  return true;
}

bool TakeSignal(EventHandle event) {
  Pump(0, [] { return true; });
  auto* completion = static_cast<CompletionEvent*>(event);
  return std::exchange(completion->signalled, false);
}

std::uint64_t MonotonicMicroseconds() { return NowNs() / 1000; }

}  // namespace varnel::platform
