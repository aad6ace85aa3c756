#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::ping_tool {

struct Options {
  std::int32_t timeoutMs = 1000;
  std::string launcher;  // empty: the launcher beside this program
  bool json = false;
  bool help = false;
  std::vector<std::string> hosts;
};

// Reads the arguments after the program name; nothing, with `error` set,
// when they make no valid call.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char kUsage[];

}  // namespace varnel::ping_tool
