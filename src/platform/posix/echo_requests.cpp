#include "platform/posix/echo_requests.h"

#include <algorithm>

namespace varnel::platform::posix {
namespace {

constexpr std::uint64_t kNsPerUs = 1'000;

}  // namespace

void EchoRequests::Unindex(EchoToken token, const EchoRequest& request) {
  const auto named = bySequence_.find(request.sequence);
  if (named != bySequence_.end() && named->second == token) bySequence_.erase(named);
  deadlines_.erase({request.deadlineNs, token});
}

void EchoRequests::Complete(EchoToken token, EchoRequest& request, EchoRequest::Outcome outcome) {
  request.outcome = outcome;
  Unindex(token, request);
  if (request.event) request.event->signalled = true;
}

EchoRequest* EchoRequests::Pending(std::uint16_t identifier, std::uint16_t sequence,
                                   const IpAddress& destination) {
  if (identifier != identifier_) return nullptr;
  const auto found = bySequence_.find(sequence);
  if (found == bySequence_.end()) return nullptr;
  EchoRequest& request = requests_.at(found->second);
  return request.destination == destination ? &request : nullptr;
}

void EchoRequests::Deliver(const IcmpMessage& message, const IpAddress& sender, Arrival arrival) {
  if (!message.isReply) {
    EchoRequest* request = Pending(message.identifier, message.sequence, message.destination);
    if (!request) return;
    request->icmpError = true;
    request->errorType = message.type;
    request->errorCode = message.code;
    if (!sender.unspecified()) request->from = sender;
    Complete(bySequence_.at(message.sequence), *request, EchoRequest::Outcome::kFailed);
    return;
  }
  EchoRequest* request = Pending(message.identifier, message.sequence, sender);
  if (!request || !std::ranges::equal(message.payload, request->payload)) return;
  // The stamp keeps a reply read late at its true time, but the real-time
  // clock may be stepped during the run: no time is longer than from the
  // send to the read, and a stamp before the send gives that bound.
  const std::uint64_t boundNs = arrival.readNs - std::min(arrival.readNs, request->sentNs);
  const std::uint64_t roundTripNs =
      arrival.stampRealNs >= request->sentRealNs
          ? std::min(arrival.stampRealNs - request->sentRealNs, boundNs)
          : boundNs;
  request->roundTripUs = roundTripNs / kNsPerUs;
  request->replyBytes = static_cast<std::uint32_t>(message.payload.size());
  request->ttl = message.ttl ? message.ttl : arrival.ttl;
  request->tos = message.tos ? message.tos : arrival.tos;
  request->from = sender;
  Complete(bySequence_.at(message.sequence), *request, EchoRequest::Outcome::kAnswered);
}

std::uint64_t EchoRequests::Expire(std::uint64_t nowNs) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= nowNs) {
    const EchoToken token = deadlines_.begin()->second;
    Complete(token, requests_.at(token), EchoRequest::Outcome::kFailed);
  }
  return deadlines_.empty() ? UINT64_MAX : deadlines_.begin()->first;
}

// A sequence still pending when the run comes round to it again (65,536
// sends later) names the newer request from then on.
EchoToken EchoRequests::Add(const EchoRequest& request) {
  const EchoToken token = next_++;
  requests_.emplace(token, request);
  bySequence_[request.sequence] = token;
  deadlines_.emplace(request.deadlineNs, token);
  return token;
}

const EchoRequest* EchoRequests::Find(EchoToken token) const {
  const auto found = requests_.find(token);
  return found == requests_.end() ? nullptr : &found->second;
}

void EchoRequests::Forget(EchoToken token) {
  const auto found = requests_.find(token);
  if (found == requests_.end()) return;
  const EchoRequest& request = found->second;
  if (request.outcome == EchoRequest::Outcome::kPending) Unindex(token, request);
  requests_.erase(found);
}

}  // namespace varnel::platform::posix
