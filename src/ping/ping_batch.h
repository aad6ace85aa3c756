#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ping/event_format.h"
#include "ping/ping_info.h"
#include "ping/scheduled_batch.h"
#include "ping/wire_settings.h"

namespace varnel {

// Pings every target at once: one echo request each, 10 ms apart, then one
// wait for all of them up to `timeout` milliseconds (0xFFFFFFFF: no limit).
// Each target ends with the round-trip time of a successful first reply or
// kNoReply. The requests go out as `wire` says. 0, or -1 when the ICMP
// service cannot be opened or refuses a setting (before anything is sent).
//
// With `events`, the run follows `schedule` instead (scheduled_batch.h):
// by default one request each 10 ms apart, as without, but each said as it
// happens and the run ended once every request has completed.
int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout,
              const WireSettings& wire = {}, const EventSink& events = {},
              const ScheduleSettings& schedule = {});

}  // namespace varnel
