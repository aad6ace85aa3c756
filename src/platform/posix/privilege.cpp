#include "platform/posix/privilege.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnel::platform::posix {
namespace {

using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool Capabilities(CapabilitySets& sets, bool set) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(set ? SYS_capset : SYS_capget, &header, sets) == 0;
}

// The step that failed, with the system's reason, read at once.
std::string Failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> DropPrivilege() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (uid == 0) return std::nullopt;
  if (setresgid(gid, gid, gid) != 0) return Failed("setresgid");
  if (setresuid(uid, uid, uid) != 0) return Failed("setresuid");
  // Ambient capabilities would pass on to what launch mode starts; kernels
  // without them have none to clear.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  CapabilitySets none = {};
  if (!Capabilities(none, true)) return Failed("capset");
  CapabilitySets left = {};
  if (!Capabilities(left, false)) return Failed("capget");
  for (const auto& set : left) {
    if (set.effective || set.permitted || set.inheritable) {
      return "a capability is still held after every set was cleared";
    }
  }
  // A process that gave up its capabilities may be traced by its user again,
  // who could then copy the raw socket out of it (pidfd_getfd) and use it
  // for any packet at all. Non-dumpable, it stays out of that user's reach.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return Failed("prctl(PR_SET_DUMPABLE)");
  return std::nullopt;
}

}  // namespace varnel::platform::posix
