#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "host_stats.h"

// The replies heard of rounds not yet handed over, so that a reply's line
// is printed as it comes, with what fping would count by then: every round
// sent before it counts, those without a reply yet as lost.
namespace varnel::ping_tool {

class HeardReplies {
 public:
  explicit HeardReplies(std::size_t hosts) : heard_(hosts) {}

  // A reply of `host` in `round` after `roundTripUs`; false when that round
  // was heard of already (a duplicate).
  bool Hear(std::size_t host, std::uint64_t round, std::uint32_t roundTripUs);
  bool Heard(std::size_t host, std::uint64_t round) const;

  // `handed`, the host's rounds handed over so far (the first `handedRounds`),
  // with the rounds after them up to `round` as heard.
  HostStats SoFar(std::size_t host, const HostStats& handed, std::uint64_t handedRounds,
                  std::uint64_t round) const;

  // `handed` with every probe heard of since, in the order of the rounds:
  // what has come of the host's probes so far.
  HostStats WithHeard(std::size_t host, const HostStats& handed) const;

  // The round has been handed over: what was heard of it is in its result.
  void Forget(std::uint64_t round);

 private:
  std::vector<std::map<std::uint64_t, std::uint32_t>> heard_;  // by host, by round
};

}  // namespace varnel::ping_tool
