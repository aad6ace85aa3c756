#include "hosts_file.h"

namespace varnel::ping_tool {

// As fping reads a hosts file: the first word of each line, so that a line
// may say more about its host after it.
std::vector<std::string> ReadHosts(std::istream& in) {
  constexpr const char* kBlanks = " \t\r\v\f";
  std::vector<std::string> hosts;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;
    hosts.push_back(line.substr(first, line.find_first_of(kBlanks, first) - first));
  }
  return hosts;
}

}  // namespace varnel::ping_tool
