// The ICMP echo service (echo_service.h), built on one ICMP socket of each
// family per batch.
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
// After <time.h>, which they rely on.
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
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

namespace {

// The socket of one family, and its requests. A datagram socket is bound
// at its first send, or to its source when one is set: the kernel then
// gives it its echo identifier, its local port.
struct Channel {
  Family family;
  int fd;
  int error;  // why there is no socket, when fd < 0
  bool raw;
  bool bound;
  std::uint16_t lastSequence;
  posix::EchoRequests requests;
};

}  // namespace

// One open service: a channel per family, IPv4's first.
struct IcmpService {
  std::array<Channel, 2> channels;
};

namespace {

using posix::EchoRequest;
using posix::EchoSocket;
using Service = IcmpService;

constexpr std::uint64_t kNsPerMs = 1'000'000;
// Room for the largest reply, an IPv4 packet of 64 KiB.
constexpr std::size_t kLargestPacket = 65536;
// Room for a reply to every request of a full batch, and on loopback for the
// batch's own requests too, which a raw socket also receives.
constexpr int kReceiveBufferBytes = 4 << 20;
// A token names its request's channel by this bit.
constexpr EchoToken kIpv6Token = 0x8000'0000;

std::uint16_t RandomBits() {
  std::uint16_t bits;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<std::uint16_t>(posix::MonotonicNs() ^ posix::MonotonicNs() >> 16 ^ getpid());
  }
  return bits;
}

// A socket address of either family, as the socket calls take one.
union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

SocketAddress ToSocket(const IpAddress& address) {
  SocketAddress to = {};
  if (address.family == Family::kIpv4) {
    to.v4.sin_family = AF_INET;
    std::memcpy(&to.v4.sin_addr, address.bytes.data(), 4);
  } else {
    to.v6.sin6_family = AF_INET6;
    std::memcpy(&to.v6.sin6_addr, address.bytes.data(), 16);
    to.v6.sin6_scope_id = address.scope;
  }
  return to;
}

IpAddress FromSocket(const SocketAddress& from) {
  IpAddress address;
  if (from.any.sa_family == AF_INET6) {
    address.family = Family::kIpv6;
    std::memcpy(address.bytes.data(), &from.v6.sin6_addr, 16);
    address.scope = from.v6.sin6_scope_id;
  } else {
    std::memcpy(address.bytes.data(), &from.v4.sin_addr, 4);
  }
  return address;
}

bool IsQueuedError(const cmsghdr& c, Family family) {
  return family == Family::kIpv4 ? c.cmsg_level == IPPROTO_IP && c.cmsg_type == IP_RECVERR
                                 : c.cmsg_level == IPPROTO_IPV6 && c.cmsg_type == IPV6_RECVERR;
}

// Whether a queued error says that the request went no further: a local
// error, or an ICMP error that a router or the host sends for a packet it
// dropped. A redirect or a source quench is a notice about a request that
// still goes on, and its reply may follow.
bool DropsRequest(const sock_extended_err& error) {
  if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
    return error.ee_type == ICMP_DEST_UNREACH || error.ee_type == ICMP_TIME_EXCEEDED ||
           error.ee_type == ICMP_PARAMETERPROB;
  }
  if (error.ee_origin == SO_EE_ORIGIN_ICMP6) {
    return error.ee_type == ICMP6_DST_UNREACH || error.ee_type == ICMP6_PACKET_TOO_BIG ||
           error.ee_type == ICMP6_TIME_EXCEEDED || error.ee_type == ICMP6_PARAM_PROB;
  }
  return true;
}

// Who sent a queued ICMP error: the address that follows the error in its
// control message; unspecified for a local error.
IpAddress Offender(const cmsghdr& c, const sock_extended_err& error) {
  const std::size_t room = c.cmsg_len - CMSG_LEN(0);
  SocketAddress offender = {};
  if (error.ee_origin == SO_EE_ORIGIN_LOCAL || room <= sizeof error) return {};
  std::memcpy(&offender, CMSG_DATA(&c) + sizeof error,
              std::min(room - sizeof error, sizeof offender));
  if (offender.any.sa_family != AF_INET && offender.any.sa_family != AF_INET6) return {};
  return FromSocket(offender);
}

// A datagram ICMP socket reports ICMP errors on its error queue, quoting the
// request as it was sent (ICMP header first), with its destination.
void DrainErrors(Channel& channel, posix::Arrival arrival) {
  std::uint8_t packet[512];
  std::uint8_t control[512];
  SocketAddress to = {};
  iovec data{packet, sizeof packet};
  msghdr header{&to, sizeof to, &data, 1, control, sizeof control, 0};
  for (ssize_t got; (got = recvmsg(channel.fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT)) >= 0;
       header.msg_namelen = sizeof to, header.msg_controllen = sizeof control) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (!IsQueuedError(*c, channel.family)) continue;
      sock_extended_err error;
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (!DropsRequest(error)) continue;
      auto message =
          posix::ReadQueuedRequest({packet, static_cast<std::size_t>(got)}, channel.family);
      if (!message) continue;
      message->destination = FromSocket(to);
      message->type = error.ee_type;
      message->code = error.ee_code;
      channel.requests.Deliver(*message, Offender(*c, error), arrival);
    }
  }
}

// A control message that tells the reply's TTL or hop limit (first: true)
// or its type of service or traffic class. IP_TOS comes as a byte, the
// others as ints.
std::optional<std::pair<bool, std::uint8_t>> HeaderField(const cmsghdr& c) {
  const bool ttl = (c.cmsg_level == IPPROTO_IP && c.cmsg_type == IP_TTL) ||
                   (c.cmsg_level == IPPROTO_IPV6 && c.cmsg_type == IPV6_HOPLIMIT);
  const bool tos = c.cmsg_level == IPPROTO_IPV6 && c.cmsg_type == IPV6_TCLASS;
  if (c.cmsg_level == IPPROTO_IP && c.cmsg_type == IP_TOS) {
    return std::pair(false, *CMSG_DATA(&c));
  }
  if (!ttl && !tos) return std::nullopt;
  int value = 0;
  std::memcpy(&value, CMSG_DATA(&c), sizeof value);
  return std::pair(ttl, static_cast<std::uint8_t>(value));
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
    } else if (const auto field = HeaderField(*c)) {
      (field->first ? arrival.ttl : arrival.tos) = field->second;
    }
  }
  return arrival;
}

std::optional<posix::IcmpMessage> Read(const Channel& channel, std::span<const std::uint8_t> got) {
  return channel.family == Family::kIpv4 ? posix::ReadIcmp(got, channel.raw)
                                         : posix::ReadIcmp6(got);
}

// Reads what the socket holds, as its poll's `revents` say: its messages,
// its queued errors.
void Drain(Channel& channel, short revents) {
  static std::uint8_t packet[kLargestPacket];
  alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(timespec)) + 2 * CMSG_SPACE(sizeof(int))];
  SocketAddress from = {};
  iovec data{packet, sizeof packet};
  msghdr header{&from, sizeof from, &data, 1, control, sizeof control, 0};
  for (ssize_t got; (revents & POLLIN) && (got = recvmsg(channel.fd, &header, MSG_DONTWAIT)) >= 0;
       header.msg_namelen = sizeof from, header.msg_controllen = sizeof control) {
    const auto message = Read(channel, {packet, static_cast<std::size_t>(got)});
    if (message) channel.requests.Deliver(*message, FromSocket(from), ArrivalOf(header));
  }
  if (!channel.raw && (revents & POLLERR)) {
    DrainErrors(channel, {posix::RealTimeNs(), posix::MonotonicNs()});
  }
}

// A datagram socket where the group may open one, else a raw one: the same
// choice for each family.
EchoSocket OpenEchoSocket(Family family) {
  const int domain = family == Family::kIpv4 ? int(AF_INET) : int(AF_INET6);
  const int protocol = family == Family::kIpv4 ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
  EchoSocket socket;
  socket.fd = ::socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (socket.fd < 0) {
    socket.raw = true;
    socket.fd = ::socket(domain, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  }
  socket.error = socket.fd < 0 ? errno : 0;
  return socket;
}

posix::EchoSockets OpenEchoSockets() {
  return {OpenEchoSocket(Family::kIpv4), OpenEchoSocket(Family::kIpv6)};
}

socklen_t LengthOf(Family family) {
  return family == Family::kIpv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// The kernel owns a datagram socket's echo identifier (its local port):
// binding it, at `source` or at any address, gives one. False with errno
// set when the system refuses.
bool Bind(Channel& channel, const IpAddress* source) {
  IpAddress any;
  any.family = channel.family;
  SocketAddress local = ToSocket(source ? *source : any);
  socklen_t length = sizeof local;
  if (bind(channel.fd, &local.any, LengthOf(channel.family)) != 0) return false;
  channel.bound = true;
  if (channel.raw) return true;
  if (getsockname(channel.fd, &local.any, &length) != 0) return false;
  channel.requests = posix::EchoRequests(
      ntohs(channel.family == Family::kIpv4 ? local.v4.sin_port : local.v6.sin6_port));
  return true;
}

bool ReceiveErrors(int fd, Family family) {
  const int on = 1;
  const bool v4 = family == Family::kIpv4;
  return setsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_RECVERR : IPV6_RECVERR, &on,
                    sizeof on) == 0;
}

// A raw socket is given only echo replies and the errors that may quote a
// request.
void FilterRaw(int fd, Family family) {
  if (family == Family::kIpv4) {
    const icmp_filter filter{
        ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED))};
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    return;
  }
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                   ICMP6_PARAM_PROB}) {
    ICMP6_FILTER_SETPASS(type, &filter);
  }
  setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

// A raw socket sees every echo reply on its network, from launchers in other
// PID namespaces too, where the same process id is common (each container
// may have its own PID 1): its identifier and first sequence number are
// drawn at random for each run, so that taking another run's reply needs
// both to collide, and source and payload to match as well.
std::optional<std::uint16_t> Prepare(int fd, bool raw, Family family) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return std::nullopt;
  // The replies' TTL and type of service are told where the system can.
  const bool v4 = family == Family::kIpv4;
  setsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_RECVTTL : IPV6_RECVHOPLIMIT, &on,
             sizeof on);
  setsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_RECVTOS : IPV6_RECVTCLASS, &on, sizeof on);
  if (!raw) return ReceiveErrors(fd, family) ? std::optional<std::uint16_t>(0) : std::nullopt;
  FilterRaw(fd, family);
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                 sizeof kReceiveBufferBytes) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  return RandomBits();
}

// A raw socket is given every echo reply that reaches the machine, those
// of other runs too: a filter in the kernel keeps only the replies with
// this run's identifier, so that another run's replies never wake it.
// Errors pass, to be matched against the request they quote. An IPv4 raw
// socket's packets begin with the IP header, an ICMPv6 one's with the
// ICMPv6 header. Without the filter (a kernel that refuses it) the replies
// are still matched one by one.
void FilterIdentifier(int fd, Family family, std::uint16_t identifier) {
  constexpr std::uint32_t kAccept = 0xFFFFFFFF;
  const sock_filter v4[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = the IP header's length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // A = the ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 3),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // A = the identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_RET | BPF_K, kAccept),
  };
  const sock_filter v6[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),  // the ICMPv6 type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_ECHO_REPLY, 0, 3),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),  // the identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_RET | BPF_K, kAccept),
  };
  const bool ipv4 = family == Family::kIpv4;
  sock_fprog program{static_cast<unsigned short>(ipv4 ? std::size(v4) : std::size(v6)),
                     const_cast<sock_filter*>(ipv4 ? v4 : v6)};
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// The channel of one family's socket; one without a socket keeps why.
Channel OpenChannel(Family family, const EchoSocket& socket) {
  Channel channel{family, socket.fd,    socket.error,          socket.raw,
                  false,  RandomBits(), posix::EchoRequests(0)};
  if (socket.fd < 0) return channel;
  const std::optional<std::uint16_t> identifier = Prepare(socket.fd, socket.raw, family);
  if (!identifier) {
    channel.error = errno;
    close(std::exchange(channel.fd, -1));
    return channel;
  }
  channel.requests = posix::EchoRequests(*identifier);
  if (socket.raw) FilterIdentifier(socket.fd, family, *identifier);
  return channel;
}

Channel& ChannelOf(Service& service, Family family) {
  return service.channels[family == Family::kIpv4 ? 0 : 1];
}

// A system without IPv6 has no ICMPv6 socket to give.
bool FamilyMissing(int error) { return error == EAFNOSUPPORT; }

}  // namespace

// Never destroyed: a service left open for a request still under way (a
// run stopped early) stays the process's to its end, reachable.
posix::EchoService& posix::EchoService::Instance() {
  static auto* service = new EchoService;
  return *service;
}

// Each pass sleeps on the sockets until something arrives or a deadline
// comes, reads only the sockets that woke it, then ends the requests whose
// deadline has passed: a reply that waited unread while the caller was busy
// is read before its request could end without it. A wait that is already
// over costs no call at all.
void posix::EchoService::Serve(std::uint64_t untilNs, const std::function<bool()>& done) {
  std::vector<pollfd> fds;
  std::vector<Channel*> polled;
  for (Service* service : services_) {
    for (Channel& channel : service->channels) {
      if (channel.fd < 0) continue;
      fds.push_back({channel.fd, POLLIN, 0});
      polled.push_back(&channel);
    }
  }
  while (!done() && !StopRequested()) {
    const std::uint64_t nowNs = MonotonicNs();
    std::uint64_t wakeNs = untilNs;
    for (const Channel* channel : polled) {
      wakeNs = std::min(wakeNs, channel->requests.NextDeadlineNs());
    }
    const std::uint64_t waitNs = wakeNs > nowNs ? wakeNs - nowNs : 0;
    const timespec wait{static_cast<time_t>(waitNs / 1'000'000'000),
                        static_cast<long>(waitNs % 1'000'000'000)};
    if (ppoll(fds.data(), fds.size(), &wait, WaitMask()) > 0) {
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents) Drain(*polled[k], fds[k].revents);
      }
    }
    const std::uint64_t afterNs = MonotonicNs();
    for (Channel* channel : polled) channel->requests.Expire(afterNs);
    if (afterNs >= untilNs) return;
  }
}

void posix::EchoService::OpenEarly() { early_ = OpenEchoSockets(); }

// The service needs its IPv4 socket; without an IPv6 one, it sends no
// ICMPv6 echo and says why for each.
IcmpHandle posix::EchoService::Open(ErrorCode& error) {
  const EchoSockets sockets = early_ ? *std::exchange(early_, std::nullopt) : OpenEchoSockets();
  auto* service =
      new Service{{OpenChannel(Family::kIpv4, sockets[0]), OpenChannel(Family::kIpv6, sockets[1])}};
  if (service->channels[0].fd < 0) {
    error = static_cast<ErrorCode>(service->channels[0].error);
    if (service->channels[1].fd >= 0) close(service->channels[1].fd);
    delete service;
    return nullptr;
  }
  services_.push_back(service);
  return service;
}

void posix::EchoService::Close(IcmpHandle icmp) {
  std::erase(services_, icmp);
  for (const Channel& channel : icmp->channels) {
    if (channel.fd >= 0) close(channel.fd);
  }
  delete icmp;
}

IcmpHandle OpenIcmp(ErrorCode& error) { return posix::EchoService::Instance().Open(error); }

// The unspecified address (a host that did not resolve) is refused as
// Windows refuses it; Linux would otherwise answer it from the local host.
SendResult SendEcho(IcmpHandle icmp, EventHandle event, const IpAddress& destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t>,
                    std::uint32_t timeoutMs) {
  Channel& channel = ChannelOf(*icmp, destination.family);
  if (destination.unspecified()) return {SendState::kFailed, EDESTADDRREQ};
  if (channel.fd < 0) {
    if (FamilyMissing(channel.error)) return {SendState::kFamilyNotPinged};
    return {SendState::kFailed, static_cast<ErrorCode>(channel.error)};
  }
  if (!channel.bound && !channel.raw && !Bind(channel, nullptr)) {
    return {SendState::kFailed, static_cast<ErrorCode>(errno)};
  }
  const std::uint16_t sequence = ++channel.lastSequence;
  const auto packet = posix::BuildEchoRequest(channel.requests.identifier(), sequence, requestData,
                                              destination.family);
  const SocketAddress to = ToSocket(destination);
  const socklen_t length = LengthOf(destination.family);
  const std::uint64_t sentNs = posix::MonotonicNs();
  const std::uint64_t sentRealNs = posix::RealTimeNs();
  if (sendto(channel.fd, packet.data(), packet.size(), 0, &to.any, length) < 0) {
    return {SendState::kFailed, static_cast<ErrorCode>(errno)};
  }
  EchoRequest request;
  request.event = event;
  request.destination = destination;
  request.sequence = sequence;
  request.payload = requestData;
  request.sentRealNs = sentRealNs;
  request.sentNs = sentNs;
  request.deadlineNs = sentNs + std::uint64_t(timeoutMs) * kNsPerMs;
  const EchoToken token = channel.requests.Add(request);
  return {SendState::kPending, 0, destination.family == Family::kIpv4 ? token : token | kIpv6Token};
}

// The reply is kept with the request, not in the caller's buffer, until it
// is read: each outcome is read once.
EchoOutcome ReadEchoOutcome(IcmpHandle icmp, EchoToken token, std::span<std::uint8_t>) {
  Channel& channel = icmp->channels[token & kIpv6Token ? 1 : 0];
  const EchoRequest* request = channel.requests.Find(token & ~kIpv6Token);
  EchoOutcome outcome;
  if (!request) return outcome;
  outcome.from = request->from;
  if (request->outcome == EchoRequest::Outcome::kAnswered) {
    outcome.kind = EchoOutcome::Kind::kReply;
    outcome.roundTripUs = request->roundTripUs;
    outcome.bytes = request->replyBytes;
    outcome.ttl = request->ttl;
    outcome.tos = request->tos;
  } else if (request->icmpError) {
    outcome.kind = EchoOutcome::Kind::kError;
    outcome.type = request->errorType;
    outcome.code = request->errorCode;
  }
  channel.requests.Forget(token & ~kIpv6Token);
  return outcome;
}

void CloseIcmp(IcmpHandle icmp) { posix::EchoService::Instance().Close(icmp); }

namespace {

bool SetInt(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool DontFragment(int fd, Family family) {
  if (family == Family::kIpv4) return SetInt(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO);
  return SetInt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, IPV6_PMTUDISC_DO) &&
         SetInt(fd, IPPROTO_IPV6, IPV6_DONTFRAG, 1);
}

// Sets one family's socket as `options` say; the setting refused, if any.
std::optional<std::string_view> Apply(Channel& channel, const EchoOptions& options) {
  const bool v4 = channel.family == Family::kIpv4;
  const int level = v4 ? IPPROTO_IP : IPPROTO_IPV6;
  const int fd = channel.fd;
  if (options.ttl && !SetInt(fd, level, v4 ? IP_TTL : IPV6_UNICAST_HOPS, *options.ttl)) {
    return "ttl";
  }
  if (options.tos && !SetInt(fd, level, v4 ? IP_TOS : IPV6_TCLASS, *options.tos)) return "tos";
  if (options.dontFragment && !DontFragment(fd, channel.family)) return "df";
  if (!options.device.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, options.device.c_str(),
                                            options.device.size()) != 0) {
    return "device";
  }
  if (options.mark &&
      setsockopt(fd, SOL_SOCKET, SO_MARK, &*options.mark, sizeof *options.mark) != 0) {
    return "mark";
  }
  const bool ownSource = options.source && options.source->family == channel.family;
  if (ownSource && !Bind(channel, &*options.source)) return "source";
  return std::nullopt;
}

}  // namespace

// A channel without a socket sends nothing, and takes no setting.
std::optional<OptionRefusal> SetEchoOptions(IcmpHandle icmp, const EchoOptions& options) {
  for (Channel& channel : icmp->channels) {
    if (channel.fd < 0) continue;
    if (const auto refused = Apply(channel, options)) {
      return OptionRefusal{*refused, static_cast<ErrorCode>(errno)};
    }
  }
  return std::nullopt;
}

// The kernel stamps in nanoseconds; reports carry microseconds.
std::uint32_t EchoResolutionUs() { return 1; }

}  // namespace varnel::platform
