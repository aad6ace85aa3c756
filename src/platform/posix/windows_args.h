#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

// Splits a parameter string into arguments the way Windows programs parse
// their command line, so that a caller's quoting means the same on Linux:
// blanks separate, double quotes group, backslashes escape only before a
// double quote, and "" inside quotes is a literal quote that ends the group.
std::vector<std::string> SplitWindowsArguments(std::string_view parameters);

}  // namespace varnel::platform
