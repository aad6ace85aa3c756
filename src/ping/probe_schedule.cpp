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
    hosts_[k].timeoutUs = std::min(timeoutUs, kLongestTimeoutUs);
    Due(k, gridUs_ + k * settings_.intervalUs, false);
  }
}

// Makes a request of a host that has none due, and no try under way, due.
void ProbeSchedule::Due(std::size_t place, std::uint64_t dueUs, bool retry) {
  Host& host = hosts_[place];
  ++busy_;
  host.dueUs = dueUs;
  host.retry = retry;
  (retry ? retries_ : rounds_).emplace(dueUs, place);
}

// The first slot of the grid at or after `fromUs`.
std::uint64_t ProbeSchedule::NextSlot(std::uint64_t fromUs) const {
  if (fromUs <= gridUs_) return gridUs_;
  const std::uint64_t interval = settings_.intervalUs;
  return gridUs_ + (fromUs - gridUs_ + interval - 1) / interval * interval;
}

// A retry goes at its time, as fping sends it; a request of a round at the
// first slot of the grid that is free. Of those waiting for a slot, the
// one due longest goes first.
std::optional<std::pair<std::uint64_t, std::size_t>> ProbeSchedule::Next() const {
  std::optional<std::pair<std::uint64_t, std::size_t>> next;
  if (!rounds_.empty()) {
    const auto [due, place] = rounds_.top();
    next.emplace(NextSlot(std::max(due, slotUs_)), place);
  }
  if (!retries_.empty() && (!next || retries_.top() < *next)) next = retries_.top();
  return next;
}

std::optional<std::uint64_t> ProbeSchedule::NextDueUs() const {
  const auto next = Next();
  if (!next) return std::nullopt;
  return next->first;
}

ScheduledProbe ProbeSchedule::Take(std::uint64_t nowUs) {
  const auto next = Next();
  if (!next) return {};
  const auto [due, place] = *next;
  Host& host = hosts_[place];
  (host.retry ? retries_ : rounds_).pop();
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
  --busy_;
  if (settings_.rounds == 1) {
    host.waiting = host.probes <= settings_.retries;
    if (host.waiting) ++busy_;
  } else if (settings_.rounds == 0 || host.probes < settings_.rounds) {
    Due(place, gridUs_ + place * settings_.intervalUs + host.probes * settings_.periodUs, false);
  }
  return probe;
}

void ProbeSchedule::Ended(std::size_t host, std::uint32_t probe, bool answered) {
  Host& ended = hosts_.at(host);
  if (!ended.waiting || probe + 1 != ended.probes) return;
  ended.waiting = false;
  --busy_;
  if (answered) return;
  // The next try goes once this one's time-out has passed, as it would had
  // nothing come: an ICMP error ends a request early, not its try.
  Due(host, ended.sentUs + ended.timeoutUs, true);
  ended.timeoutUs = std::min(ended.timeoutUs * settings_.backoffPermille / 1000, kLongestTimeoutUs);
}

void ProbeSchedule::Refused(std::size_t host, std::uint32_t probe) {
  Ended(host, probe, /*answered=*/true);
}

bool ProbeSchedule::Finished() const { return busy_ == 0; }

}  // namespace varnel
