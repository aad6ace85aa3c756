#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::ping_tool {

// One row per host: the host, then its time in ms or "no reply".
std::string FormatTable(const std::vector<std::string>& hosts,
                        const std::vector<std::uint32_t>& roundTripTimes);

// [{"host": ..., "rtt_ms": n or null}, ...] on one line.
std::string FormatJson(const std::vector<std::string>& hosts,
                       const std::vector<std::uint32_t>& roundTripTimes);

}  // namespace varnel::ping_tool
