#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace varnel::e2e {

// The user that tests run the launcher as when it must hold no privilege.
inline constexpr uid_t kNobody = 65534;

// Root of the machine, not of a user namespace, where other users' ids are
// not mapped.
inline bool ReallyRoot() {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return getuid() == 0 && inside == 0 && outside == 0 && count == 4294967295u;
}

// True when this network namespace lets nobody's group open datagram ICMP
// sockets, so that nobody can ping without any privilege.
inline bool NobodyMayPing() {
  std::ifstream range("/proc/sys/net/ipv4/ping_group_range");
  unsigned low = 1, high = 0;
  range >> low >> high;
  return low <= kNobody && kNobody <= high;
}

}  // namespace varnel::e2e
