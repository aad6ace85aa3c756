#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ping/ping_info.h"

namespace varnel {

inline constexpr std::size_t kReportSize = 1024;
inline constexpr std::size_t kReportSlots = kReportSize / 4;

// The pipe report: slot k holds the round-trip time of the k-th target as a
// little-endian 32-bit value. Slots without a target hold kNoReply, so the
// report never carries anything but results.
std::array<std::uint8_t, kReportSize> BuildReport(const std::vector<PingInfo*>& pingList);

}  // namespace varnel
