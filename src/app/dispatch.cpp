/*
 * Chooses the job by the first five characters, case included: "ICMP|" goes to ping mode,
 * everything else to launch mode.
 */
#include "app/dispatch.h"

#include "app/launch_mode.h"
#include "ping/ping_mode.h"

namespace varnel {

bool IsPingMode(const std::u16string& cmdLine) {
  return std::u16string_view(cmdLine).substr(0, 5) == u"ICMP|";
}

int DispatchMode(const std::u16string& cmdLine) {
  if (IsPingMode(cmdLine)) return RunPingMode(cmdLine);
  return RunLaunchMode(cmdLine);
}

}  // namespace varnel
