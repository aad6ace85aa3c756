#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>

#include "ping/event_format.h"

// Hands what the launchers of one run say, as they say it, from the threads
// that wait for them to the run's own thread: each event as it was heard,
// and a ring for each launcher that ends, which wakes the run at once.
namespace varnel::caller {

// What a launcher told, and the place among the run's hosts of the host
// it told of.
struct HeardEvent {
  LauncherEvent told;
  std::size_t host = 0;
};

class EventMail {
 public:
  using Clock = std::chrono::steady_clock;

  // From any thread.
  void Post(std::span<const HeardEvent> events);
  void Ring();

  // On the run's thread: waits until something was posted or rung since the
  // last wait, or until `until`.
  void WaitUntil(Clock::time_point until);
  // Hands every event posted so far to `sink`, in the order posted, outside
  // the lock: a slow sink holds up no launcher's thread.
  void Deliver(const std::function<void(const HeardEvent&)>& sink);

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<HeardEvent> events_;
  bool rung_ = false;
};

}  // namespace varnel::caller
