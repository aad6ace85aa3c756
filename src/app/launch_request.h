#pragma once

#include <string>
#include <vector>

#include "platform/shell.h"

namespace varnel {

inline constexpr std::size_t kPromptCapacity = 4096;  // terminating null included

// The shell request for five launch fields and the parameters behind them.
// The text members point into `tokenList` and `parameter`, or are null where
// the text is empty.
platform::ShellRequest BuildExecInfo(const std::vector<std::u16string>& tokenList,
                                     const std::u16string& parameter);

// The confirmation text for `execInfo` in at most kPromptCapacity - 1 code
// units: every line and the question always, each value as ShownWithin
// shows it in its share of the room.
std::u16string FormatPrompt(const platform::ShellRequest& execInfo);

}  // namespace varnel
