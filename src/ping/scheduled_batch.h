#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ping/event_format.h"
#include "ping/ping_info.h"
#include "ping/probe_schedule.h"
#include "platform/icmp.h"

namespace varnel {

// Takes the events that happened together, in order.
using EventSink = std::function<void(std::span<const LauncherEvent>)>;

// Sends `schedule` to the targets through the opened service `icmp`, each
// request with `data` and its own time-out from its own send, and says
// each request's send, reply, ICMP error or end to `sink` as it happens,
// the replies that come between sends included: before the run waits, it
// tells what happened since it last told, and a send rides on with what
// comes next unless the wait may be long. Ends once nothing more is
// to be sent and every request has completed, or at a stop, saying the
// requests under way lost. Each target ends with its last reply's time,
// or kNoReply. Returns whether every request completed, so that the
// service may close.
bool RunSchedule(platform::IcmpHandle icmp, const std::vector<PingInfo*>& pingList,
                 std::uint32_t timeoutMs, const ScheduleSettings& schedule,
                 std::span<const std::uint8_t> data, const EventSink& sink);

}  // namespace varnel
