#pragma once

#include <string>

namespace varnel {

// True when `cmdLine` asks for ping mode: it begins with "ICMP|".
bool IsPingMode(const std::u16string& cmdLine);

// Runs the one job that `cmdLine` asks for and returns the exit status:
// 0 for success, -1 for every failure.
int DispatchMode(const std::u16string& cmdLine);

}  // namespace varnel
