#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace varnel::ping_tool {

// The names that the system gives `addresses` (-n, -d), looked up side by
// side until `deadline`: one it has not given by then, or has none for, is
// nothing. A lookup that the resolver holds longer goes on alone.
std::vector<std::optional<std::string>> ReverseNames(
    const std::vector<platform::IpAddress>& addresses,
    std::chrono::steady_clock::time_point deadline);

}  // namespace varnel::ping_tool
