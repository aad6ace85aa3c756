#include "detached_thread.h"

#include <pthread.h>

#include <memory>
#include <utility>

namespace varnel::caller {
namespace {

void* Run(void* given) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(given));
  (*work)();
  return nullptr;
}

}  // namespace

// Detached from its start, so that no call after the start races the
// thread's end.
bool StartDetached(std::function<void()> work) {
  auto held = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &Run, held.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) held.release();
  return started;
}

}  // namespace varnel::caller
