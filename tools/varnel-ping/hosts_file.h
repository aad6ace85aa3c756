#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Read with the C library's streams: C++'s would bring their locales into a
// tool whose memory is held to fping's.
namespace varnel::ping_tool {

// One host per line, without the blanks around it; blank lines and lines
// whose first non-blank character is '#' are skipped.
std::vector<std::string> ReadHosts(std::FILE* in);

}  // namespace varnel::ping_tool
