#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/icmp.h"
#include "platform/posix/completion_event.h"
#include "platform/posix/icmp_packet.h"

namespace varnel::platform::posix {

// One echo request of a socket, from its send until it completes.
struct EchoRequest {
  CompletionEvent* event = nullptr;
  IpAddress destination;
  std::uint16_t sequence = 0;
  // The caller's request data, which lives until the service is closed.
  std::span<const std::uint8_t> payload;
  std::uint64_t sentRealNs = 0;  // the kernel stamps arrivals on the real-time clock
  std::uint64_t sentNs = 0;      // monotonic
  std::uint64_t deadlineNs = 0;  // monotonic

  enum class Outcome { kPending, kAnswered, kFailed } outcome = Outcome::kPending;
  std::uint64_t roundTripUs = 0;
  // What the message that completed it said: the reply's data, TTL and
  // type of service where they are known, or the ICMP error's type and
  // code (`icmpError`), and who sent it.
  std::uint32_t replyBytes = 0;
  std::optional<std::uint8_t> ttl, tos;
  bool icmpError = false;
  std::uint8_t errorType = 0, errorCode = 0;
  std::optional<IpAddress> from;
};

// When a message arrived: the kernel's stamp on the real-time clock, and the
// monotonic time at which it was read, by when it had surely arrived.
struct Arrival {
  std::uint64_t stampRealNs = 0;
  std::uint64_t readNs = 0;
  // The IP header's, as the socket's control messages tell them.
  std::optional<std::uint8_t> ttl{}, tos{};
};

// The requests of one ICMP socket, and what arrived for them. A request
// completes once: by its reply, by an ICMP error that quotes it, or by its
// deadline. Completing it signals its event, as the Windows service does.
// A run without end sends for ever: a request is kept until its outcome is
// taken, and each arrival and each wait costs what is pending, not what
// the run has sent.
class EchoRequests {
 public:
  explicit EchoRequests(std::uint16_t identifier) : identifier_(identifier) {}

  std::uint16_t identifier() const { return identifier_; }

  // Takes a request; the token names it from now on.
  EchoToken Add(const EchoRequest& request);

  // A message from `sender` (an error's sender, where known). A reply completes the
  // request it matches in identifier, sequence, sender and payload; an
  // error, the request it quotes.
  void Deliver(const IcmpMessage& message, const IpAddress& sender, Arrival arrival);

  // Completes without a reply each request whose deadline has passed at
  // `nowNs`; returns the earliest deadline still ahead, or UINT64_MAX.
  std::uint64_t Expire(std::uint64_t nowNs);

  // The earliest deadline of those pending, or UINT64_MAX.
  std::uint64_t NextDeadlineNs() const {
    return deadlines_.empty() ? UINT64_MAX : deadlines_.begin()->first;
  }

  // The request that Add named `token`, if it is one of these.
  const EchoRequest* Find(EchoToken token) const;

  // Lets go of the request `token` once its outcome has been read.
  void Forget(EchoToken token);

 private:
  EchoRequest* Pending(std::uint16_t identifier, std::uint16_t sequence,
                       const IpAddress& destination);
  void Unindex(EchoToken token, const EchoRequest& request);
  void Complete(EchoToken token, EchoRequest& request, EchoRequest::Outcome outcome);

  std::uint16_t identifier_;
  EchoToken next_ = 0;
  std::unordered_map<EchoToken, EchoRequest> requests_;
  // Of those pending: by sequence, and in the order of their deadlines.
  std::unordered_map<std::uint16_t, EchoToken> bySequence_;
  std::set<std::pair<std::uint64_t, EchoToken>> deadlines_;
};

}  // namespace varnel::platform::posix
