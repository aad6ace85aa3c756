#include "names.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/resolver.h"

namespace varnel::ping_tool {
namespace {

// Lookups that run side by side, as the library's forward ones.
constexpr std::size_t kLookupsAtOnce = 16;

// Shared with the lookups' threads, which may outlive the call.
struct Lookups {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<platform::IpAddress> addresses;
  std::vector<std::optional<std::string>> names;
  std::size_t next = 0;
  std::size_t left = 0;
};

void LookUp(const std::shared_ptr<Lookups>& lookups) {
  std::unique_lock lock(lookups->mutex);
  while (lookups->next < lookups->addresses.size()) {
    const std::size_t k = lookups->next++;
    const platform::IpAddress address = lookups->addresses[k];
    lock.unlock();
    auto name = platform::ReverseName(address);
    lock.lock();
    lookups->names[k] = std::move(name);
    --lookups->left;
    lookups->done.notify_all();
  }
}

}  // namespace

std::vector<std::optional<std::string>> ReverseNames(
    const std::vector<platform::IpAddress>& addresses,
    std::chrono::steady_clock::time_point deadline) {
  auto lookups = std::make_shared<Lookups>();
  lookups->addresses = addresses;
  lookups->names.resize(addresses.size());
  lookups->left = addresses.size();
  try {
    for (std::size_t t = 0; t < std::min(kLookupsAtOnce, addresses.size()); ++t) {
      std::thread(LookUp, lookups).detach();
    }
  } catch (const std::system_error&) {
    LookUp(lookups);  // no thread to spare: this one looks up what is left
  }
  std::unique_lock lock(lookups->mutex);
  lookups->done.wait_until(lock, deadline, [&] { return lookups->left == 0; });
  return lookups->names;
}

}  // namespace varnel::ping_tool
