/*
 * Gives two Linux remedies for refused ICMP: a capability on the launcher's file, or a system-wide
 * group range.
 */
#include "icmp_fix.h"

namespace varnel::ping_tool {

std::string IcmpFix(const std::string& launcher) {
  return "allow it with: sudo setcap cap_net_raw+ep " + launcher +
         " (or let your group open ICMP sockets: sudo sysctl -w "
         "net.ipv4.ping_group_range=\"0 2147483647\")";
}

}  // namespace varnel::ping_tool
