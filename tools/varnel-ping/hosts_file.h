#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Read with the C library's streams: C++'s would bring their locales into a
// tool whose memory is held to fping's.
namespace varnel::ping_tool {

// One host per line, without the blanks around it; blank lines and lines
// whose first non-blank character is '#' are skipped.
std::vector<std::string> ReadHosts(std::FILE* in);

// A line's host, or nothing for a blank line or a comment.
std::optional<std::string> FirstWord(std::string_view line);

}  // namespace varnel::ping_tool
