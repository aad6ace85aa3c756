#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::ping_tool {

// As fping: a range spans at most this many addresses after its first.
inline constexpr std::uint32_t kMaxRangeSpan = 100000;

// The addresses of -g, in order: {"10.0.0.0/24"} (a prefix of 1 to 32
// bits; below /31 without the network and the broadcast address) or
// {"10.0.0.1", "10.0.0.9"}; nothing, with `error` set, for anything else
// or a range wider than kMaxRangeSpan.
// `fpingLine`, when given, gets fping's words where fping has its own for
// the fault, and stays empty where fping answers with its usage.
std::optional<std::vector<std::string>> AddressRange(const std::vector<std::string>& range,
                                                     std::string& error,
                                                     std::string* fpingLine = nullptr);

}  // namespace varnel::ping_tool
