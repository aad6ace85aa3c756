#include "hosts_file.h"

#include <optional>
#include <string_view>

namespace varnel::ping_tool {
namespace {

// The next line without its newline, every byte kept (a NUL too, which
// makes the host unusable rather than cutting it short) up to kLongestLine;
// the rest of a longer line is read and dropped, so that a stream without
// newlines is held in bounded memory. Nothing at the end of the file.
std::optional<std::string> ReadLine(std::FILE* in) {
  std::string line;
  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (line.size() < kLongestLine) line += static_cast<char>(c);
  }
  if (c == EOF && line.empty()) return std::nullopt;
  return line;
}

// As fping reads a hosts file: the first word of each line, so that a line
// may say more about its host after it.
std::optional<std::string> FirstWord(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r\v\f";
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
  return std::string(line.substr(first, line.find_first_of(kBlanks, first) - first));
}

}  // namespace

std::vector<std::string> ReadHosts(std::FILE* in) {
  std::vector<std::string> hosts;
  while (auto line = ReadLine(in)) {
    if (auto host = FirstWord(*line)) hosts.push_back(std::move(*host));
  }
  return hosts;
}

}  // namespace varnel::ping_tool
