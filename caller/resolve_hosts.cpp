#include "resolve_hosts.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/sockets.h"
#include "stop_list.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

// Lookups that run side by side: enough that a resolver which answers
// slowly for some names holds up the rest little, few enough that a long
// list of names does not flood it.
constexpr std::size_t kLookupsAtOnce = 16;

// Four decimal parts of 0 to 255: an address that needs no lookup. Any
// other text goes to the resolver, which reads it as the launcher would
// have.
std::optional<platform::Ipv4Address> DottedQuad(const std::string& text) {
  platform::Ipv4Address address;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t part = 0; part < address.size(); ++part) {
    if (part > 0 && (at == end || *at++ != '.')) return std::nullopt;
    unsigned value = 256;
    const auto [next, error] = std::from_chars(at, end, value);
    // A leading 0 makes the resolver read a part as octal.
    const bool octal = next - at > 1 && *at == '0';
    if (error != std::errc() || value > 255 || next - at > 3 || octal) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
    at = next;
  }
  if (at != end) return std::nullopt;
  return address;
}

// The names to look up and their answers, shared with the threads that
// look them up: one that the resolver holds past the deadline ends on its
// own after the call has returned.
struct Work {
  std::mutex mutex;
  std::condition_variable progressed;
  std::vector<std::string> names;
  std::vector<platform::Resolution> answers;
  std::size_t next = 0;
  std::size_t answered = 0;
};

void LookUp(const std::shared_ptr<Work>& work) {
  std::unique_lock lock(work->mutex);
  while (work->next < work->names.size()) {
    const std::size_t k = work->next++;
    const std::string name = work->names[k];
    lock.unlock();
    const platform::Resolution answer = platform::Resolve(name);
    lock.lock();
    work->answers[k] = answer;
    ++work->answered;
    work->progressed.notify_all();
  }
}

// Waits for every answer, looking for a stop every few milliseconds (a
// signal handler cannot wake a waiter).
Lookups::Outcome WaitForAnswers(Work& work, Clock::time_point deadline, unsigned stops) {
  std::unique_lock lock(work.mutex);
  while (work.answered < work.names.size()) {
    if (StopCount() != stops) return Lookups::Outcome::kStopped;
    const auto now = Clock::now();
    if (now >= deadline) return Lookups::Outcome::kLate;
    work.progressed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
  }
  return Lookups::Outcome::kDone;
}

}  // namespace

std::optional<platform::IpAddress> Chosen(const platform::Resolution& lookup,
                                          AddressFamily family) {
  const std::optional<platform::IpAddress> ipv4 =
      lookup.ipv4 ? std::optional<platform::IpAddress>(*lookup.ipv4) : std::nullopt;
  switch (family) {
    case AddressFamily::kIpv4:
      return ipv4;
    case AddressFamily::kIpv6:
      return lookup.ipv6;
    case AddressFamily::kAny:
      break;
  }
  if (ipv4 && lookup.ipv6) return lookup.first == platform::Family::kIpv4 ? ipv4 : lookup.ipv6;
  return ipv4 ? ipv4 : lookup.ipv6;
}

Lookups ResolveHosts(std::span<const std::string> hosts, Clock::time_point deadline,
                     unsigned stops) {
  Lookups lookups;
  lookups.resolutions.resize(hosts.size());
  auto work = std::make_shared<Work>();
  std::map<std::string, std::size_t> named;
  std::vector<std::size_t> nameOf(hosts.size(), SIZE_MAX);
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (const auto address = DottedQuad(hosts[k])) {
      lookups.resolutions[k].ipv4 = address;
      continue;
    }
    // An empty host names none: the launcher hands the resolver no name at
    // all, and Windows' resolver answers "" with this machine's addresses.
    if (hosts[k].empty()) continue;
    const auto [at, added] = named.try_emplace(hosts[k], work->names.size());
    if (added) work->names.push_back(hosts[k]);
    nameOf[k] = at->second;
  }
  if (work->names.empty()) return lookups;
  platform::StartSockets();
  work->answers.resize(work->names.size());
  const std::size_t threads = std::min(kLookupsAtOnce, work->names.size());
  try {
    for (std::size_t t = 0; t < threads; ++t) std::thread(LookUp, work).detach();
  } catch (const std::system_error&) {
    // No thread to spare: this one looks up what the others leave.
    LookUp(work);
  }
  lookups.outcome = WaitForAnswers(*work, deadline, stops);
  if (lookups.outcome != Lookups::Outcome::kDone) return lookups;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (nameOf[k] != SIZE_MAX) lookups.resolutions[k] = work->answers[nameOf[k]];
  }
  return lookups;
}

}  // namespace varnel::caller
