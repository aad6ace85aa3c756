#pragma once

#include <string>

namespace varnel::ping_tool {

// What lets `launcher` open an ICMP socket on this system, said in one line.
std::string IcmpFix(const std::string& launcher);

}  // namespace varnel::ping_tool
