#include "ping/probe_schedule.h"

#include <algorithm>

namespace varnel {
namespace {

// The longest time-out that the ICMP services take, in whole milliseconds.
constexpr std::uint64_t kLongestTimeoutUs = std::uint64_t(UINT32_MAX - 1) * 1000;

}  // namespace

ProbeSchedule::ProbeSchedule(std::size_t hosts, std::uint64_t timeoutUs,
                             const ScheduleSettings& settings, std::uint64_t startUs)
    : settings_(settings),
      gridUs_(settings.firstUs.value_or(startUs)),
      slotUs_(gridUs_),
      hosts_(hosts) {
  settings_.intervalUs = std::max<std::uint64_t>(settings_.intervalUs, 1);
  settings_.periodUs = std::max(settings_.periodUs, hosts * settings_.intervalUs);
  for (std::size_t k = 0; k < hosts; ++k) {
    hosts_[k].dueUs = gridUs_ + k * settings_.intervalUs;
    hosts_[k].timeoutUs = std::min(timeoutUs, kLongestTimeoutUs);
  }
}

// The first slot of the grid at or after `fromUs`.
std::uint64_t ProbeSchedule::NextSlot(std::uint64_t fromUs) const {
  if (fromUs <= gridUs_) return gridUs_;
  const std::uint64_t interval = settings_.intervalUs;
  return gridUs_ + (fromUs - gridUs_ + interval - 1) / interval * interval;
}

// When the host's next request may go: a retry at its time, as fping sends
// it, a request of a round at the first slot of the grid that is free.
std::optional<std::uint64_t> ProbeSchedule::SlotOf(const Host& host) const {
  if (!host.dueUs) return std::nullopt;
  if (host.retry) return host.dueUs;
  return NextSlot(std::max(*host.dueUs, slotUs_));
}

std::optional<std::uint64_t> ProbeSchedule::NextDueUs() const {
  std::optional<std::uint64_t> earliest;
  for (const Host& host : hosts_) {
    const auto slot = SlotOf(host);
    if (slot && (!earliest || *slot < *earliest)) earliest = slot;
  }
  return earliest;
}

ScheduledProbe ProbeSchedule::Take(std::uint64_t nowUs) {
  const auto next = std::ranges::min_element(hosts_, [this](const Host& a, const Host& b) {
    return SlotOf(a).value_or(UINT64_MAX) < SlotOf(b).value_or(UINT64_MAX);
  });
  Host& host = *next;
  const std::size_t place = static_cast<std::size_t>(next - hosts_.begin());
  const std::uint64_t due = SlotOf(host).value_or(nowUs);
  const bool late = nowUs > due + kLateSendUs;
  // A launcher alone moves its whole plan with a late send; a lane keeps
  // the grid that it shares, and moves on to a later slot of it.
  if (late && !settings_.firstUs && !host.retry) gridUs_ += nowUs - due;
  const std::uint64_t base = late ? nowUs : due;
  slotUs_ = std::max(slotUs_, NextSlot(base + settings_.intervalUs));

  const ScheduledProbe probe{place, host.probes++, host.timeoutUs};
  // A retry keeps the slot's time, not the few microseconds after it that
  // the send really took, or it would wait for the slot after.
  host.sentUs = base;
  host.dueUs.reset();
  host.retry = false;
  if (settings_.rounds == 1) {
    host.waiting = host.probes <= settings_.retries;
  } else if (settings_.rounds == 0 || host.probes < settings_.rounds) {
    host.dueUs = gridUs_ + place * settings_.intervalUs + host.probes * settings_.periodUs;
  }
  return probe;
}

void ProbeSchedule::Ended(std::size_t host, std::uint32_t probe, bool answered) {
  Host& ended = hosts_.at(host);
  if (!ended.waiting || probe + 1 != ended.probes) return;
  ended.waiting = false;
  if (answered) return;
  // The next try goes once this one's time-out has passed, as it would had
  // nothing come: an ICMP error ends a request early, not its try.
  ended.dueUs = ended.sentUs + ended.timeoutUs;
  ended.retry = true;
  ended.timeoutUs = std::min(ended.timeoutUs * settings_.backoffPermille / 1000, kLongestTimeoutUs);
}

bool ProbeSchedule::Finished() const {
  return std::ranges::none_of(hosts_, [](const Host& host) { return host.dueUs || host.waiting; });
}

}  // namespace varnel
