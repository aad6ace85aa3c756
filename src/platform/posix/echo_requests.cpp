#include "platform/posix/echo_requests.h"

#include <algorithm>

namespace varnel::platform::posix {
namespace {

constexpr std::uint64_t kNsPerUs = 1'000;

}  // namespace

void EchoRequests::Complete(EchoRequest& request, EchoRequest::Outcome outcome) {
  request.outcome = outcome;
  if (request.event) request.event->signalled = true;
}

EchoRequest* EchoRequests::Pending(std::uint16_t identifier, std::uint16_t sequence,
                                   const IpAddress& destination) {
  if (identifier != identifier_) return nullptr;
  for (EchoRequest& request : requests_) {
    if (request.outcome == EchoRequest::Outcome::kPending && request.sequence == sequence &&
        request.destination == destination) {
      return &request;
    }
  }
  return nullptr;
}

void EchoRequests::Deliver(const IcmpMessage& message, const IpAddress& sender, Arrival arrival) {
  if (!message.isReply) {
    EchoRequest* request = Pending(message.identifier, message.sequence, message.destination);
    if (!request) return;
    request->icmpError = true;
    request->errorType = message.type;
    request->errorCode = message.code;
    if (!sender.unspecified()) request->from = sender;
    Complete(*request, EchoRequest::Outcome::kFailed);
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
  Complete(*request, EchoRequest::Outcome::kAnswered);
}

std::uint64_t EchoRequests::Expire(std::uint64_t nowNs) {
  std::uint64_t nextDeadline = UINT64_MAX;
  for (EchoRequest& request : requests_) {
    if (request.outcome != EchoRequest::Outcome::kPending) continue;
    if (nowNs >= request.deadlineNs) {
      Complete(request, EchoRequest::Outcome::kFailed);
    } else {
      nextDeadline = std::min(nextDeadline, request.deadlineNs);
    }
  }
  return nextDeadline;
}

EchoToken EchoRequests::Add(const EchoRequest& request) {
  requests_.push_back(request);
  return static_cast<EchoToken>(requests_.size() - 1);
}

const EchoRequest* EchoRequests::Find(EchoToken token) const {
  return token < requests_.size() ? &requests_[token] : nullptr;
}

}  // namespace varnel::platform::posix
