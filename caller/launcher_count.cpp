#include "launcher_count.h"

#include <condition_variable>
#include <mutex>

namespace varnel::caller {
namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  unsigned long long ends = 0;
};

// Never destroyed: a launcher's waiting thread may end after main returns.
Count& Launchers() {
  static auto* count = new Count;
  return *count;
}

}  // namespace

void LauncherBegan() {
  const std::lock_guard lock(Launchers().mutex);
  ++Launchers().running;
}

void LauncherEnded() {
  Count& count = Launchers();
  const std::lock_guard lock(count.mutex);
  --count.running;
  ++count.ends;
  count.ended.notify_all();
}

std::size_t LaunchersRunning() {
  const std::lock_guard lock(Launchers().mutex);
  return Launchers().running;
}

void WaitForALauncherToEnd(std::chrono::milliseconds most) {
  Count& count = Launchers();
  std::unique_lock lock(count.mutex);
  const unsigned long long ends = count.ends;
  count.ended.wait_for(lock, most, [&] { return count.ends != ends; });
}

}  // namespace varnel::caller
