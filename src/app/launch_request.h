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

// The confirmation text for `execInfo`, each value as ShownText shows it, cut to the first
// kPromptCapacity - 1 code units.
std::u16string FormatPrompt(const platform::ShellRequest& execInfo);

}  // namespace varnel
