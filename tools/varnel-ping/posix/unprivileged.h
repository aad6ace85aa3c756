#pragma once

#include <optional>
#include <string>

namespace varnel::ping_tool {

// Why varnel-ping must not run as it was started, or nothing. It needs no
// privilege of its own (the launcher holds what ICMP needs), so privilege
// that its file gave it (a set-uid or set-gid bit, file capabilities: the
// C library's secure mode) can only have come from someone else's chmod or
// setcap, and would hand the user's options, files and launcher that
// privilege.
std::optional<std::string> UnexpectedPrivilege();

}  // namespace varnel::ping_tool
