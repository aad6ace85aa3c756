#pragma once

#include <istream>
#include <string>
#include <vector>

namespace varnel::ping_tool {

// One host per line, without the blanks around it; blank lines and lines
// whose first non-blank character is '#' are skipped.
std::vector<std::string> ReadHosts(std::istream& in);

}  // namespace varnel::ping_tool
