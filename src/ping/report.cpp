#include "ping/report.h"

#include <algorithm>

namespace varnel {
namespace {

std::uint32_t Slot(const PingInfo& target, const Extensions& taken) {
  if (target.familyNotPinged && taken.ipv6) return kFamilyNotPinged;
  if (!taken.microseconds || !target.roundTripUs) return target.roundTripTime;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*target.roundTripUs, kLongestSlotTime));
}

}  // namespace

ReportMessage BuildReport(const std::vector<PingInfo*>& pingList, const Extensions& taken) {
  std::vector<std::uint32_t> roundTripTimes;
  for (const PingInfo* target : pingList) roundTripTimes.push_back(Slot(*target, taken));
  return EncodeReport(roundTripTimes);
}

}  // namespace varnel
