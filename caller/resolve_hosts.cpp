#include "resolve_hosts.h"

#include <charconv>
#include <map>
#include <optional>

#include "platform/sockets.h"
#include "stop_list.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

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
  std::vector<std::string> names;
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
    const auto [at, added] = named.try_emplace(hosts[k], names.size());
    if (added) names.push_back(hosts[k]);
    nameOf[k] = at->second;
  }
  if (names.empty()) return lookups;
  platform::StartSockets();
  const auto answers = AnswerSideBySide<std::string, platform::Resolution>(
      std::move(names), &platform::Resolve, deadline, [stops] { return StopCount() != stops; });
  lookups.outcome = answers.outcome;
  if (lookups.outcome != Lookups::Outcome::kDone) return lookups;
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    if (nameOf[k] != SIZE_MAX) lookups.resolutions[k] = *answers.answers[nameOf[k]];
  }
  return lookups;
}

}  // namespace varnel::caller
