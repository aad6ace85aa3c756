#include "heard_replies.h"

#include "varnel/ping_call.h"

namespace varnel::ping_tool {

bool HeardReplies::Hear(std::size_t host, std::uint64_t round, std::uint32_t roundTripUs) {
  return heard_[host].emplace(round, roundTripUs).second;
}

bool HeardReplies::Heard(std::size_t host, std::uint64_t round) const {
  return heard_[host].contains(round);
}

HostStats HeardReplies::SoFar(std::size_t host, const HostStats& handed, std::uint64_t handedRounds,
                              std::uint64_t round) const {
  HostStats soFar = handed;
  for (std::uint64_t r = handedRounds; r <= round; ++r) {
    const auto found = heard_[host].find(r);
    soFar.Add(found == heard_[host].end() ? caller::kNoReply : found->second);
  }
  return soFar;
}

HostStats HeardReplies::WithHeard(std::size_t host, const HostStats& handed) const {
  HostStats soFar = handed;
  for (const auto& [round, roundTripUs] : heard_[host]) soFar.Add(roundTripUs);
  return soFar;
}

void HeardReplies::Forget(std::uint64_t round) {
  for (auto& rounds : heard_) rounds.erase(round);
}

}  // namespace varnel::ping_tool
