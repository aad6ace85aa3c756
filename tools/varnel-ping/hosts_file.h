#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Read with the C library's streams: C++'s would bring their locales into a
// tool whose memory is held to fping's.
namespace varnel::ping_tool {

// The most of a line that is kept: longer than any host that can be pinged
// (a name has at most 253 characters), so that a host cut short there is
// still that host's error.
inline constexpr std::size_t kLongestLine = 1025;

// One host per line, without the blanks around it; blank lines and lines
// whose first non-blank character is '#' are skipped.
std::vector<std::string> ReadHosts(std::FILE* in);

}  // namespace varnel::ping_tool
