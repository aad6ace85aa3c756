#pragma once

#include <string>

namespace varnel::ping_tool {

// The usage that -h prints when called as fping, and that a value fping
// cannot read is answered with: laid out as fping lays its out (the
// "Usage:" line, its sections and one option per line in its columns),
// where fping's clients look, in this program's words, with the defaults
// that it takes as `name` ("fping" or "fping6").
std::string FpingUsage(const std::string& name);

}  // namespace varnel::ping_tool
