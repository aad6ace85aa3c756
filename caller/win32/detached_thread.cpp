#include "detached_thread.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace varnel::caller {
namespace {

DWORD WINAPI Run(void* given) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(given));
  (*work)();
  return 0;
}

}  // namespace

// A thread of the system's own, its handle closed at once. The threads
// runtime under std::thread here gives a detached thread's record to the
// next thread started as soon as the thread has returned, while its
// teardown still writes to that record: the next thread then starts with
// its state wiped.
bool StartDetached(std::function<void()> work) {
  auto held = std::make_unique<std::function<void()>>(std::move(work));
  const HANDLE thread = CreateThread(nullptr, 0, &Run, held.get(), 0, nullptr);
  if (!thread) return false;
  held.release();
  CloseHandle(thread);
  return true;
}

}  // namespace varnel::caller
