#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ping/event_format.h"
#include "varnel/ping_call.h"

// The rounds of a run as its launchers' events make them: each host's
// request of each round, and which rounds every host has ended, in order.
namespace varnel::caller {

class RoundBook {
 public:
  // `hosts` of the run, `rounds` as asked (0: until stopped), `retries` of
  // a run of one round.
  RoundBook(std::size_t hosts, std::uint64_t rounds, std::uint32_t retries);

  // Takes what a launcher told of host `host` (its place among the run's
  // hosts), and says it as the caller hears it.
  PingEvent Take(const LauncherEvent& told, std::size_t host);

  // The first round not handed over yet, once every host of it has ended,
  // taken out of the book; nothing before.
  std::optional<PingResult> TakeEnded();

  // Once the run is over, stopped: the first round not handed over, if a
  // request of it was sent, taken out of the book; its hosts that no
  // request left for are not sent.
  std::optional<PingResult> TakeStopped();

  // Whether the next round to hand over is the run's last.
  bool AtLast() const;

  // How many rounds were handed over; how many had a request sent.
  std::uint64_t Handed() const { return handed_; }
  std::uint64_t Begun() const;

 private:
  struct Round {
    std::uint64_t number = 0;
    PingResult result;
    std::vector<bool> ended;
    std::size_t endedCount = 0;
    bool anySent = false;
  };

  Round* Find(std::uint64_t number);
  void End(Round& round, std::size_t host, HostState state, std::chrono::microseconds time);

  std::size_t hosts_;
  std::uint64_t rounds_;
  std::uint32_t retries_;
  std::uint64_t handed_ = 0;  // rounds handed over
  std::deque<Round> open_;    // the rounds under way, in order, from `handed_`
};

}  // namespace varnel::caller
