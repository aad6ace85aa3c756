#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "ping/report_format.h"

namespace varnel {

// How late a send may come before the schedule moves with it: a pause that
// ends a little late keeps the schedule.
inline constexpr std::uint64_t kLateSendUs = 1000;

// When a run sends what: its pace, its rounds and its retries.
struct ScheduleSettings {
  std::uint64_t intervalUs = kSendSpacingUs;  // between any two of the run's sends
  std::uint64_t rounds = 1;                   // requests per host; 0: until stopped
  // From a host's request of one round to its next, as planned; never
  // shorter than the run's sends of one round (hosts × interval).
  std::uint64_t periodUs = 0;
  // With one round: requests more for a host whose last one was not
  // answered, each as soon as the one before has timed out (before any
  // request of the grid, as fping sends them), its time-out
  // `backoffPermille` thousandths of the one before.
  std::uint32_t retries = 0;
  std::uint32_t backoffPermille = 1000;
  // When the first send is due, on the launcher's monotonic clock; unset,
  // at once. Runs that share one pace (each a lane of a larger sweep) are
  // given their first slot on the sweep's grid, and keep to that grid: a
  // late send moves on to a later slot.
  // A run alone moves its whole plan by a late send's lateness instead.
  std::optional<std::uint64_t> firstUs{};

  friend bool operator==(const ScheduleSettings&, const ScheduleSettings&) = default;
};

// One request to send now: the host's place, its request from 0 (its round,
// or its try with retries), and its time-out.
struct ScheduledProbe {
  std::size_t host = 0;
  std::uint32_t probe = 0;
  std::uint64_t timeoutUs = 0;
};

// The run's schedule, on a clock that the caller reads: which request is
// due when. Each host's rounds keep their planned times; the sends of the
// run keep the interval between them, a late one moving the rest on rather
// than letting them catch up closer.
class ProbeSchedule {
 public:
  ProbeSchedule(std::size_t hosts, std::uint64_t timeoutUs, const ScheduleSettings& settings,
                std::uint64_t startUs);

  // When the next send is due, or nothing while none is: none is left, or
  // a retry waits for its request to end.
  std::optional<std::uint64_t> NextDueUs() const;

  // The request that is due at `nowUs` (NextDueUs() has passed), taken.
  ScheduledProbe Take(std::uint64_t nowUs);

  // The host's request `probe` has ended: answered or not. An unanswered
  // last try with retries left makes the next one due at once.
  void Ended(std::size_t host, std::uint32_t probe, bool answered);
  // The system refused to send the host's request `probe`: its try ends
  // there without a retry, as fping gives such a host up, since another
  // send would meet the same refusal. Its later rounds still go.
  void Refused(std::size_t host, std::uint32_t probe);

  // Nothing more will be sent.
  bool Finished() const;

 private:
  struct Host {
    std::optional<std::uint64_t> dueUs;  // its next request's
    std::uint32_t probes = 0;            // sent so far
    std::uint64_t sentUs = 0;            // its last request's slot
    std::uint64_t timeoutUs = 0;         // its next request's
    bool waiting = false;                // a try is under way that may be retried
    bool retry = false;                  // its next request is a retry
  };
  // The hosts with a request due, earliest first: (when, place). A host is
  // in one of them at a time, and only while it has a request due.
  using Queue =
      std::priority_queue<std::pair<std::uint64_t, std::size_t>,
                          std::vector<std::pair<std::uint64_t, std::size_t>>, std::greater<>>;

  std::uint64_t NextSlot(std::uint64_t fromUs) const;
  // The next request's slot and host: of the rounds' queue or the retries'.
  std::optional<std::pair<std::uint64_t, std::size_t>> Next() const;
  void Due(std::size_t place, std::uint64_t dueUs, bool retry);

  ScheduleSettings settings_;
  std::uint64_t gridUs_;  // the slots' origin
  std::uint64_t slotUs_;  // the earliest the next send may go
  std::vector<Host> hosts_;
  Queue rounds_;          // requests of a round, each at the grid's first free slot from its time
  Queue retries_;         // retries, each at its own time
  std::size_t busy_ = 0;  // hosts with a request due or a try under way
};

}  // namespace varnel
