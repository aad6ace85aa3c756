#pragma once

#include <string>

#include "platform/ip_address.h"

namespace varnel {

// An address as the system writes it and its resolver reads it back: dotted
// for IPv4; for IPv6 groups of hex, the longest run of two or more zero
// groups written "::" (the first of equals), with "%" and the interface's
// number for a link-local one.
std::string AddressText(const platform::IpAddress& address);

}  // namespace varnel
