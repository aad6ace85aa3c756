/*
 * Writes an address from its bytes, most significant first: four decimal parts for IPv4, eight hex
 * groups with one zero run folded for IPv6.
 */
#include "text/address_text.h"

#include <algorithm>
#include <charconv>

namespace varnel {

std::string AddressText(const platform::IpAddress& address) {
  if (address.family == platform::Family::kIpv4) {
    std::string text;
    for (std::size_t part = 0; part < 4; ++part) {
      if (part > 0) text += '.';
      text += std::to_string(address.bytes[part]);
    }
    return text;
  }
  unsigned groups[8];
  for (std::size_t k = 0; k < 8; ++k)
    groups[k] = address.bytes[2 * k] << 8 | address.bytes[2 * k + 1];
  // The longest run of two or more zero groups, the first of equals, is
  // written "::".
  std::size_t runAt = 8, runLength = 1;
  // `runLength` starts at 1 so that a lone zero group stays written out; a `runAt` still at 8
  // matches no group.
  for (std::size_t k = 0, end; k < 8; k = std::max(end, k + 1)) {
    for (end = k; end < 8 && groups[end] == 0;) ++end;
    if (end - k > runLength) runAt = k, runLength = end - k;
  }
  std::string text;
  for (std::size_t k = 0; k < 8; ++k) {
    if (k == runAt) {
      text += "::";
      // The loop's own increment passes the run's last group: fe80, six zeros and 1 resume at
      // group 7, giving "fe80::1".
      k += runLength - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char hex[8];
    text.append(hex, std::to_chars(hex, hex + sizeof hex, groups[k], 16).ptr);
  }
  if (address.scope != 0) text.append("%").append(std::to_string(address.scope));
  return text;
}

}  // namespace varnel
