#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

namespace varnel::ping_tool {

// The whole program after its entry: arguments in UTF-8, output to `out`
// and `err`, with the defaults of the name it was started as; the exit
// status.
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        const Defaults& defaults);

}  // namespace varnel::ping_tool
