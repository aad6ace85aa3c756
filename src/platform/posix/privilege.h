#pragma once

#include <optional>
#include <string>

namespace varnel::platform::posix {

// Gives up for good what the launcher gained from its file (a set-uid bit,
// file capabilities): user and group ids back to the caller's, and every
// capability set cleared, and the process closed to tracing by that user.
// A caller that is really root keeps what it has.
// Nothing when done; else the step that failed and why, in words.
std::optional<std::string> DropPrivilege();

}  // namespace varnel::platform::posix
