#include "every_address.h"

#include <chrono>
#include <string>

#include "ping_command_line.h"
#include "resolve_hosts.h"
#include "stop_list.h"

namespace varnel::ping_tool {

namespace {

bool OfFamily(const platform::IpAddress& address, caller::AddressFamily family) {
  switch (family) {
    case caller::AddressFamily::kIpv4:
      return address.family == platform::Family::kIpv4;
    case caller::AddressFamily::kIpv6:
      return address.family == platform::Family::kIpv6;
    case caller::AddressFamily::kAny:
      break;
  }
  return true;
}

}  // namespace

std::vector<std::optional<platform::IpAddress>> EveryAddress(Options& options) {
  std::vector<std::string> usable;
  for (const std::string& host : options.hosts) {
    usable.push_back(caller::HostError(host) ? "" : host);
  }
  const caller::Lookups lookups = caller::ResolveHosts(
      usable, std::chrono::steady_clock::time_point::max(), caller::StopCount());
  if (lookups.outcome != caller::Lookups::Outcome::kDone) return {};
  std::vector<std::string> hosts;
  std::vector<std::optional<platform::IpAddress>> pinned;
  for (std::size_t k = 0; k < usable.size(); ++k) {
    const platform::Resolution& lookup = lookups.resolutions[k];
    std::vector<platform::IpAddress> addresses;
    for (const auto& address : lookup.all) {
      if (OfFamily(address, options.family())) addresses.push_back(address);
    }
    // An address given as one is its own only address.
    const auto chosen = caller::Chosen(lookup, options.family());
    if (addresses.empty() && chosen && !usable[k].empty()) addresses.push_back(*chosen);
    if (addresses.empty() || usable[k].empty()) {
      hosts.push_back(options.hosts[k]);
      pinned.emplace_back();
      continue;
    }
    for (const auto& address : addresses) {
      hosts.push_back(options.hosts[k]);
      pinned.push_back(address);
    }
  }
  options.hosts = std::move(hosts);
  return pinned;
}

}  // namespace varnel::ping_tool
