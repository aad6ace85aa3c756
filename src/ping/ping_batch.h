#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ping/event_format.h"
#include "ping/ping_info.h"
#include "ping/wire_settings.h"

namespace varnel {

// Pings every target at once: one echo request each, 10 ms apart, then one
// wait for all of them up to `timeout` milliseconds (0xFFFFFFFF: no limit).
// Each target ends with the round-trip time of a successful first reply or
// kNoReply. The requests go out as `wire` says. 0, or -1 when the ICMP
// service cannot be opened or refuses a setting (before anything is sent).
//
// With `events`, the run says each request's send, reply, ICMP error or
// end to it as it happens, reads the replies that come while it still
// sends, and ends once every request has completed; its targets end as
// without.
using EventSink = std::function<void(const LauncherEvent&)>;
int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout,
              const WireSettings& wire = {}, const EventSink& events = {});

}  // namespace varnel
