#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace varnel::ping_tool {

// The whole program after its entry: arguments in UTF-8, output to `out`
// and `err`; the exit status.
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace varnel::ping_tool
