#include "posix/stop_list.h"

#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "ping_call.h"

namespace varnel::caller {
namespace {

enum State { kFree, kFilling, kHeld };

struct Slot {
  std::atomic<int> state{kFree};
  pid_t launcher = 0;
  char socketPath[sizeof(sockaddr_un::sun_path)] = {};
  char dir[sizeof(sockaddr_un::sun_path)] = {};
};

// Far more than the pings one process runs at once; beyond them a ping is
// simply not stopped by StopPings.
Slot slots[64];

int Claim() {
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) return i;
  }
  return -1;
}

bool CopyInto(char (&to)[sizeof(sockaddr_un::sun_path)], const std::string& from) {
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

}  // namespace

StopEntry::StopEntry(pid_t launcher) : slot_(Claim()) {
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.launcher = launcher;
  slot.socketPath[0] = slot.dir[0] = '\0';
  slot.state.store(kHeld);
}

StopEntry::StopEntry(const std::string& socketPath, const std::string& dir) : slot_(Claim()) {
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.launcher = 0;
  if (!CopyInto(slot.socketPath, socketPath) || !CopyInto(slot.dir, dir)) {
    Release();
    return;
  }
  slot.state.store(kHeld);
}

void StopEntry::Release() {
  if (slot_ >= 0) slots[slot_].state.store(kFree);
  slot_ = -1;
}

void StopPings() {
  for (Slot& slot : slots) {
    if (slot.state.load() != kHeld) continue;
    if (slot.launcher > 0) kill(slot.launcher, SIGKILL);
    if (slot.socketPath[0]) unlink(slot.socketPath);
    if (slot.dir[0]) rmdir(slot.dir);
  }
}

}  // namespace varnel::caller
