#include "round_book.h"

#include "launcher_process.h"

namespace varnel::caller {

RoundBook::RoundBook(std::size_t hosts, std::uint64_t rounds, std::uint32_t retries)
    : hosts_(hosts), rounds_(rounds), retries_(rounds == 1 ? retries : 0) {}

RoundBook::Round* RoundBook::Find(std::uint64_t number) {
  if (number < handed_) return nullptr;
  while (handed_ + open_.size() <= number) {
    Round& round = open_.emplace_back();
    round.number = handed_ + open_.size() - 1;
    round.result.roundTripTimes.assign(hosts_, kNoReply);
    round.result.roundTrips.assign(hosts_, {});
    round.result.hostStates.assign(hosts_, HostState::kNotSent);
    round.result.sentAt.assign(hosts_, {});
    round.result.icmpErrors.assign(hosts_, {});
    round.ended.assign(hosts_, false);
  }
  return &open_[number - handed_];
}

void RoundBook::End(Round& round, std::size_t host, HostState state,
                    std::chrono::microseconds time) {
  if (round.ended[host]) return;
  round.ended[host] = true;
  ++round.endedCount;
  round.result.hostStates[host] = state;
  round.result.roundTrips[host] = time;
  round.result.roundTripTimes[host] =
      state == HostState::kAnswered ? static_cast<std::uint32_t>(time.count() / 1000) : kNoReply;
}

PingEvent RoundBook::Take(const LauncherEvent& told, std::size_t host) {
  using Kind = PingEvent::Kind;
  static constexpr Kind kKinds[] = {Kind::kSent, Kind::kReply, Kind::kIcmpError, Kind::kLost};
  PingEvent event;
  event.kind = kKinds[static_cast<std::size_t>(told.kind)];
  event.round = rounds_ == 1 ? 0 : told.probe;
  event.attempt = rounds_ == 1 ? told.probe : 0;
  event.host = host;
  event.at = LauncherTime(told.atUs);
  event.roundTrip = std::chrono::microseconds(told.roundTripUs);
  event.dataBytes = told.bytes;
  event.timeToLive = told.ttl;
  event.typeOfService = told.tos;
  event.icmpType = told.type;
  event.icmpCode = told.code;
  event.from = told.from;
  event.notPinged = event.kind == Kind::kLost && told.why == LauncherEvent::Why::kFamily;
  event.sendRefused = event.kind == Kind::kLost && told.why == LauncherEvent::Why::kRefused;

  Round* round = host < hosts_ ? Find(event.round) : nullptr;
  if (!round) return event;
  // A try that fails with tries left is not the host's end in its round.
  const bool lastTry = event.attempt >= retries_;
  switch (event.kind) {
    case Kind::kSent:
      round->anySent = true;
      round->result.sentAt[host] = event.at;
      if (!round->ended[host]) round->result.hostStates[host] = HostState::kNoReply;
      break;
    case Kind::kReply:
      End(*round, host, HostState::kAnswered, event.roundTrip);
      break;
    case Kind::kIcmpError:
      round->result.icmpErrors[host] = IcmpReport{event.icmpType, event.icmpCode, event.from};
      if (lastTry) End(*round, host, HostState::kNoReply, {});
      break;
    case Kind::kLost:
      if (told.why == LauncherEvent::Why::kFamily) {
        End(*round, host, HostState::kFamilyNotPinged, {});
      } else if (lastTry || told.why == LauncherEvent::Why::kStopped ||
                 told.why == LauncherEvent::Why::kRefused) {
        End(*round, host, HostState::kNoReply, {});
      }
      break;
  }
  return event;
}

std::optional<PingResult> RoundBook::TakeEnded() {
  if (open_.empty() || open_.front().endedCount < hosts_) return std::nullopt;
  PingResult result = std::move(open_.front().result);
  open_.pop_front();
  ++handed_;
  result.status = Status::kSuccess;
  result.delivered = true;
  return result;
}

std::optional<PingResult> RoundBook::TakeStopped() {
  if (open_.empty() || !open_.front().anySent) return std::nullopt;
  PingResult result = std::move(open_.front().result);
  open_.pop_front();
  ++handed_;
  result.status = Status::kStopped;
  result.delivered = false;
  result.error = "the ping was stopped";
  return result;
}

std::uint64_t RoundBook::Begun() const {
  std::uint64_t begun = handed_;
  for (std::size_t k = 0; k < open_.size(); ++k) {
    if (open_[k].anySent) begun = handed_ + k + 1;
  }
  return begun;
}

bool RoundBook::AtLast() const { return rounds_ != 0 && handed_ + 1 == rounds_; }

}  // namespace varnel::caller
