#include "event_mail.h"

#include <utility>

namespace varnel::caller {

void EventMail::Post(std::span<const HeardEvent> events) {
  {
    const std::lock_guard held(lock_);
    events_.insert(events_.end(), events.begin(), events.end());
    rung_ = true;
  }
  posted_.notify_one();
}

void EventMail::Ring() {
  {
    const std::lock_guard held(lock_);
    rung_ = true;
  }
  posted_.notify_one();
}

void EventMail::WaitUntil(Clock::time_point until) {
  std::unique_lock held(lock_);
  posted_.wait_until(held, until, [this] { return rung_; });
  rung_ = false;
}

void EventMail::Deliver(const std::function<void(const HeardEvent&)>& sink) {
  std::deque<HeardEvent> taken;
  {
    const std::lock_guard held(lock_);
    taken.swap(events_);
  }
  if (!sink) return;
  for (const HeardEvent& event : taken) sink(event);
}

}  // namespace varnel::caller
