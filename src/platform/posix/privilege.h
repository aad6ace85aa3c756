#pragma once

#include <optional>
#include <string>

namespace varnel::platform::posix {

// Opens the ICMP socket of the coming ping run now, while the launcher may
// still hold the privilege that a raw socket needs; the run's OpenIcmp
// takes it over.
void OpenIcmpEarly();

// Gives up for good what the launcher gained from its file (a set-uid bit,
// file capabilities): user and group ids back to the caller's, and every
// capability set cleared, and the process closed to tracing by that user.
// A caller that is really root keeps what it has.
// Nothing when done; else the step that failed and why, in words.
std::optional<std::string> DropPrivilege();

}  // namespace varnel::platform::posix
