#include "launcher_count.h"

#include <mutex>

namespace varnel::caller {
namespace {

struct Count {
  std::mutex mutex;
  std::size_t running = 0;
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
  const std::lock_guard lock(Launchers().mutex);
  --Launchers().running;
}

std::size_t LaunchersRunning() {
  const std::lock_guard lock(Launchers().mutex);
  return Launchers().running;
}

}  // namespace varnel::caller
