#include "interrupt.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace varnel::ping_tool {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interrupted = false;
std::atomic<bool> quiet = false;
std::atomic<bool> summaryAsked = false;
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void Interrupt(bool quietly) {
  if (quietly) quiet = true;
  interrupted = true;
}

bool Interrupted() { return interrupted; }

bool EndingQuietly() { return quiet; }

void AskForSummary() { summaryAsked = true; }

bool TakeSummaryRequest() { return summaryAsked.exchange(false); }

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  // A handler may not wake a sleeper portably: the sleep looks up often.
  constexpr auto kLook = std::chrono::milliseconds(20);
  while (!interrupted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + kLook));
  }
}

}  // namespace varnel::ping_tool
