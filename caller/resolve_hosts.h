#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/resolver.h"
#include "side_by_side.h"
#include "text/address_text.h"
#include "varnel/ping_call.h"

namespace varnel::caller {

struct Lookups {
  using Outcome = WaitOutcome;
  Outcome outcome = Outcome::kDone;
  std::vector<platform::Resolution> resolutions;  // one per host, with kDone
};

// Looks each host up once, all of them at once (a few lookups run side by
// side; a name given twice is looked up once, a dotted address not at all),
// before anything is sent: the launchers are handed addresses, so that
// their pace does not hang on the resolver, and each host's state comes
// from this one lookup. Ends at `deadline` (kLate; a lookup that the
// resolver holds longer goes on alone and its answer is dropped), or soon
// after a stop since StopCount() was `stops`.
Lookups ResolveHosts(std::span<const std::string> hosts,
                     std::chrono::steady_clock::time_point deadline, unsigned stops);

// An address as the launcher reads it (text/address_text.h).
using varnel::AddressText;

// The address of a host that `family` pings, of those that its lookup
// found; nothing when it has none of that family.
std::optional<platform::IpAddress> Chosen(const platform::Resolution& lookup, AddressFamily family);

}  // namespace varnel::caller
