#include "icmp_fix.h"

namespace varnel::ping_tool {

// Windows gives every user its ICMP service; when it fails, the reason is
// the whole story.
std::string IcmpFix(const std::string& launcher) {
  return "the ICMP service of Windows (iphlpapi.dll) is not available to " + launcher;
}

}  // namespace varnel::ping_tool
