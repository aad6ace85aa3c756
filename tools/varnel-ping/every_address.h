#pragma once

#include <optional>
#include <vector>

#include "options.h"
#include "platform/ip_address.h"

namespace varnel::ping_tool {

// -m: each host of `options.hosts` once for every address that the
// resolver lists for it, of the family that the options ping, in its order,
// as fping lists them. Returns the address that each host of the new list
// stands for: nothing for one that has none, which the run then says
// unresolved, and nothing at all when the lookups were interrupted.
std::vector<std::optional<platform::IpAddress>> EveryAddress(Options& options);

}  // namespace varnel::ping_tool
