#include "posix/unprivileged.h"

#include <sys/auxv.h>
#include <unistd.h>

namespace varnel::ping_tool {

std::optional<std::string> UnexpectedPrivilege() {
  if (getauxval(AT_SECURE) == 0 && geteuid() == getuid() && getegid() == getgid()) {
    return std::nullopt;
  }
  return "refusing to run with privilege from its file (set-uid, set-gid or file capabilities): "
         "it needs none, the launcher holds what ICMP needs; give it back with "
         "chmod u-s,g-s and setcap -r on this program";
}

}  // namespace varnel::ping_tool
