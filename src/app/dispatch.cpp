#include "app/dispatch.h"

#include "app/launch_mode.h"
#include "ping/ping_mode.h"

namespace varnel {

int DispatchMode(const std::u16string& cmdLine) {
  if (std::u16string_view(cmdLine).substr(0, 5) == u"ICMP|") return RunPingMode(cmdLine);
  return RunLaunchMode(cmdLine);
}

}  // namespace varnel
