#include "platform/posix/windows_args.h"

namespace varnel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Consumes a run of backslashes at `i`. Before a double quote each pair
// gives one backslash and an odd one out escapes the quote.
void TakeBackslashes(std::string_view line, std::size_t& i, std::string& arg) {
  std::size_t count = 0;
  while (i < line.size() && line[i] == '\\') ++count, ++i;
  if (i < line.size() && line[i] == '"') {
    arg.append(count / 2, '\\');
    if (count % 2 == 1) arg += line[i++];
  } else {
    arg.append(count, '\\');
  }
}

std::string TakeArgument(std::string_view line, std::size_t& i) {
  std::string arg;
  bool quoted = false;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    if (line[i] == '\\') {
      TakeBackslashes(line, i, arg);
    } else if (line[i] != '"') {
      arg += line[i++];
    } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
      arg += '"';
      i += 2;
      quoted = false;
    } else {
      quoted = !quoted;
      ++i;
    }
  }
  return arg;
}

}  // namespace

std::vector<std::string> SplitWindowsArguments(std::string_view parameters) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < parameters.size() && IsBlank(parameters[i])) ++i;
    if (i == parameters.size()) return args;
    args.push_back(TakeArgument(parameters, i));
  }
}

}  // namespace varnel::platform
