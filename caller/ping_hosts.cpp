#include "varnel/ping_hosts.h"

#include "pinged.h"

namespace varnel::caller {

namespace {

bool Sent(HostState state) { return state == HostState::kAnswered || state == HostState::kNoReply; }

HostState ErrorState(const IcmpReport& error) {
  const bool ipv6 = error.from.find(':') != std::string::npos;
  const std::uint8_t timeExceeded = ipv6 ? 3 : 11;
  return error.type == timeExceeded ? HostState::kTimeExceeded : HostState::kUnreachable;
}

// The rounds of a call summed up per host as they are handed over.
class Tally {
 public:
  explicit Tally(std::size_t hosts)
      : states_(hosts, HostState::kNotSent),
        lastAnswer_(hosts),
        lastError_(hosts),
        statistics_(hosts),
        probes_(hosts) {}

  void Add(const PingResult& round) {
    for (std::size_t k = 0; k < states_.size(); ++k) Add(round, k);
    addresses_ = round.addresses;
    sentAt_.resize(states_.size());
    for (std::size_t k = 0; k < states_.size(); ++k) {
      if (round.sentAt[k]) sentAt_[k] = round.sentAt[k];
    }
    resolution_ = round.resolution;
    launcherErrors_ += round.launcherErrors;
    if (round.exitCode) exitCode_ = round.exitCode;
    any_ = true;
  }

  bool Any() const { return any_; }

  // `ended` with what the rounds gave.
  PingResult Result(PingResult ended) {
    const std::size_t count = states_.size();
    ended.hostStates.assign(count, HostState::kNoReply);
    ended.roundTrips.assign(count, {});
    ended.roundTripTimes.assign(count, kNoReply);
    for (std::size_t k = 0; k < count; ++k) {
      ended.hostStates[k] = State(k);
      if (!lastAnswer_[k]) continue;
      ended.roundTrips[k] = *lastAnswer_[k];
      ended.roundTripTimes[k] = static_cast<std::uint32_t>(lastAnswer_[k]->count() / 1000);
    }
    ended.addresses = std::move(addresses_);
    ended.sentAt = std::move(sentAt_);
    ended.statistics = std::move(statistics_);
    ended.probes = std::move(probes_);
    ended.icmpErrors = std::move(lastError_);
    ended.resolution = resolution_;
    ended.launcherErrors = std::move(launcherErrors_) + ended.launcherErrors;
    if (!ended.exitCode) ended.exitCode = exitCode_;
    return ended;
  }

 private:
  void Add(const PingResult& round, std::size_t k) {
    const HostState state = round.hostStates[k];
    if (!Sent(state)) {
      // A host that was sent before keeps what it gave; one that never
      // was says why.
      if (statistics_[k].sent() == 0) states_[k] = state;
      return;
    }
    states_[k] = state;
    const auto time =
        state == HostState::kAnswered ? std::optional(round.roundTrips[k]) : std::nullopt;
    statistics_[k].Add(time);
    probes_[k].push_back(time);
    if (time) lastAnswer_[k] = time;
    if (round.icmpErrors[k]) lastError_[k] = round.icmpErrors[k];
  }

  HostState State(std::size_t k) const {
    if (statistics_[k].isAlive()) return HostState::kAnswered;
    // The kernel bounds the errors it sends (IPv4: a burst of five, then
    // one a second), so an error about any probe says why.
    if (statistics_[k].sent() > 0 && lastError_[k]) return ErrorState(*lastError_[k]);
    return states_[k];
  }

  std::vector<HostState> states_;
  std::vector<std::optional<std::chrono::microseconds>> lastAnswer_;
  std::vector<std::optional<IcmpReport>> lastError_;
  std::vector<Statistics> statistics_;
  std::vector<std::vector<std::optional<std::chrono::microseconds>>> probes_;
  std::vector<std::string> addresses_;
  std::vector<std::optional<std::chrono::steady_clock::time_point>> sentAt_;
  std::chrono::microseconds resolution_{1000};
  std::string launcherErrors_;
  std::optional<std::uint32_t> exitCode_;
  bool any_ = false;
};

}  // namespace

PingResult PingHosts(const std::string& launcher, std::span<const std::string> hosts,
                     const PingRequest& request) {
  const Rounds rounds{.count = request.count, .period = request.period};
  std::optional<std::string> error = RoundsError(rounds);
  if (request.count == 0) error = "the count must be 1 or more";
  if (error) {
    PingResult refused;
    refused.error = std::move(*error);
    return refused;
  }
  Tally tally(hosts.size());
  PingResult ended = Pinged(
      launcher, hosts, request.timeoutMs, request.limit, request.errors, request.interval, rounds,
      [&](std::uint64_t, const PingResult& round) {
        tally.Add(round);
        return true;
      },
      request.events, request.family, request.wire, request.stop);
  const bool handed = ended.status == Status::kSuccess || ended.status == Status::kStopped;
  if (!handed || !tally.Any()) return ended;
  return tally.Result(std::move(ended));
}

}  // namespace varnel::caller
