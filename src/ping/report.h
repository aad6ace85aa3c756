#pragma once

#include <vector>

#include "ping/ping_info.h"
#include "ping/report_format.h"

namespace varnel {

// The pipe report of the targets' round-trip times, in their order.
ReportMessage BuildReport(const std::vector<PingInfo*>& pingList);

}  // namespace varnel
