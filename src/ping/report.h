#pragma once

#include <vector>

#include "ping/extensions.h"
#include "ping/ping_info.h"
#include "ping/report_format.h"

namespace varnel {

// The pipe report of the targets' round-trip times, in their order: in
// whole milliseconds as the original protocol has them, or as `taken`
// says (extensions.h).
ReportMessage BuildReport(const std::vector<PingInfo*>& pingList, const Extensions& taken = {});

}  // namespace varnel
