#include "stop_list.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "varnel/ping_call.h"

namespace varnel::caller {

enum State { kFree, kFilling, kStarting, kHeld, kReleasing };

// A socket path at its longest on Linux (sockaddr_un::sun_path).
constexpr std::size_t kPathRoom = 108;

struct StopSlot {
  std::atomic<int> state{kFree};
  // StopPings calls reading the slot now; its holder waits for them to end
  // before it closes the launcher's handle or fills the slot anew, so that
  // no call acts on a closed handle or on half of one entry and half of the
  // next.
  std::atomic<int> readers{0};
  std::uintptr_t starter = 0;
  std::intptr_t launcher = -1;
  char socketPath[kPathRoom] = {};
  char dir[kPathRoom] = {};
};

namespace {

struct Block {
  StopSlot slots[32];
  std::atomic<Block*> next{nullptr};
};

Block first;
std::atomic<unsigned> stops{0};

StopSlot* ClaimIn(Block& block) {
  for (StopSlot& slot : block.slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling)) return &slot;
  }
  return nullptr;
}

// A free slot, in a new block when every block is full. Blocks are never
// freed: a signal handler may be walking them.
StopSlot* Claim() {
  Block* last = &first;
  for (Block* block = &first; block; block = block->next.load()) {
    if (StopSlot* slot = ClaimIn(*block)) return slot;
    last = block;
  }
  Block* added = new Block;
  StopSlot* slot = ClaimIn(*added);
  for (Block* expected = nullptr; !last->next.compare_exchange_strong(expected, added);) {
    last = expected;
    expected = nullptr;
  }
  return slot;
}

bool CopyInto(char (&to)[kPathRoom], const std::string& from) {
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// A launcher being started on another thread takes the time of one process
// start to be named; the thread that starts it stops it itself when the
// stop comes on its own thread (it compares StopCount).
int Settled(StopSlot& slot) {
  int state = slot.state.load();
  if (state == kStarting && slot.starter == ThisThread()) return state;
  while (state == kStarting) {
    std::this_thread::yield();
    state = slot.state.load();
  }
  return state;
}

}  // namespace

StopEntry::StopEntry() : slot_(Claim()) {
  slot_->launcher = -1;
  slot_->socketPath[0] = slot_->dir[0] = '\0';
  slot_->starter = ThisThread();
  slot_->state.store(kStarting);
}

StopEntry::StopEntry(const std::string& socketPath, const std::string& dir) : slot_(Claim()) {
  slot_->launcher = -1;
  if (!CopyInto(slot_->socketPath, socketPath) || !CopyInto(slot_->dir, dir)) {
    slot_->state.store(kFree);
    slot_ = nullptr;
    return;
  }
  slot_->state.store(kHeld);
}

void StopEntry::Hold(std::intptr_t launcher) {
  slot_->launcher = launcher;
  slot_->state.store(kHeld);
}

void StopEntry::Release() {
  if (!slot_) return;
  slot_->state.store(kReleasing);
  while (slot_->readers.load() != 0) std::this_thread::yield();
  slot_->state.store(kFree);
  slot_ = nullptr;
}

unsigned StopCount() { return stops.load(); }

void StopPings() {
  stops.fetch_add(1);
  for (Block* block = &first; block; block = block->next.load()) {
    for (StopSlot& slot : block->slots) {
      slot.readers.fetch_add(1);
      if (Settled(slot) == kHeld) {
        if (slot.launcher != -1) StopLauncher(slot.launcher);
        if (slot.socketPath[0]) RemoveSocket(slot.socketPath, slot.dir);
      }
      slot.readers.fetch_sub(1);
    }
  }
}

}  // namespace varnel::caller
