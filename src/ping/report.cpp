#include "ping/report.h"

namespace varnel {

std::array<std::uint8_t, kReportSize> BuildReport(const std::vector<PingInfo*>& pingList) {
  std::array<std::uint8_t, kReportSize> message;
  message.fill(0xFF);
  for (std::size_t slot = 0; slot < pingList.size() && slot < kReportSlots; ++slot) {
    const std::uint32_t value = pingList[slot]->roundTripTime;
    for (int byte = 0; byte < 4; ++byte) message[slot * 4 + byte] = value >> (8 * byte) & 0xFF;
  }
  return message;
}

}  // namespace varnel
