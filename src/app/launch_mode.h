#pragma once

#include <string>

namespace varnel {

// Opens what the command line names through the shell, after a Yes/No
// question when field 0 is "YES". 0 when the shell accepted, else -1.
int RunLaunchMode(const std::u16string& cmdLine);

}  // namespace varnel
