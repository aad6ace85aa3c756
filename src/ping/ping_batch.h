#pragma once

#include <cstdint>
#include <vector>

#include "ping/ping_info.h"

namespace varnel {

// Pings every target at once: one echo request each, 10 ms apart, then one
// wait for all of them up to `timeout` milliseconds (0xFFFFFFFF: no limit).
// Each target ends with the round-trip time of a successful first reply or
// kNoReply. 0, or -1 when the ICMP service cannot be opened.
int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout);

}  // namespace varnel
