#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::ping_tool {

// Exit status, as fping gives it.
inline constexpr int kAllAnswered = 0;
inline constexpr int kSomeSilent = 1;
inline constexpr int kNotFound = 2;  // a host's name did not resolve, as fping says
inline constexpr int kWrongCall = 3;
inline constexpr int kRunFailed = 4;

enum class Show { kAll, kAlive, kUnreachable, kNothing };

struct Options {
  std::int32_t timeoutMs = 1000;
  std::string launcher;  // empty: DefaultLauncher()
  bool json = false;
  bool help = false;
  bool version = false;
  Show show = Show::kAll;
  std::uint32_t count = 0;  // rounds with figures per host; 0: one round, one time per host
  std::optional<std::string> hostsFile;  // "-": standard input
  std::vector<std::string> hosts;
};

// Reads the arguments after the program name; nothing, with `error` set,
// when they make no valid call.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char kUsage[];

}  // namespace varnel::ping_tool
