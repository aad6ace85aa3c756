#include "ping/report.h"

namespace varnel {

ReportMessage BuildReport(const std::vector<PingInfo*>& pingList) {
  std::vector<std::uint32_t> roundTripTimes;
  for (const PingInfo* target : pingList) roundTripTimes.push_back(target->roundTripTime);
  return EncodeReport(roundTripTimes);
}

}  // namespace varnel
