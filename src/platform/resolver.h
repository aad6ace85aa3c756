#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace varnel::platform {

// The first IPv4 address that the system resolver lists for a UTF-8 host
// name or dotted address, or nothing when it does not resolve.
std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host);

// The first address of either family that the system resolver lists, in its
// order (its preference between the families), or nothing.
std::optional<IpAddress> ResolveAnyFamily(const std::string& utf8Host);

// Why a lookup gave no address at all.
enum class LookupFailure {
  kNone,
  kNoSuchName,  // the name is not known
  kNoAddress,   // the name is known but has no address
  kTryAgain,    // the resolver could not be reached or answer now
  kFailed,      // any other failure
};

// What one lookup of a host tells a caller: its first address of each
// family, and which of them the resolver listed first; or why it has none.
struct Resolution {
  std::optional<Ipv4Address> ipv4;
  std::optional<IpAddress> ipv6;
  Family first = Family::kIpv4;
  LookupFailure failure = LookupFailure::kNone;
  // Every address it lists, each once, in its order (fping's -m).
  std::vector<IpAddress> all;
};
Resolution Resolve(const std::string& utf8Host);

// The name that the system gives `address` (its hosts file, reverse DNS),
// in UTF-8, or nothing when it has none.
std::optional<std::string> ReverseName(const IpAddress& address);

}  // namespace varnel::platform
