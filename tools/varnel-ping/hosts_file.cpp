#include "hosts_file.h"

namespace varnel::ping_tool {

std::vector<std::string> ReadHosts(std::istream& in) {
  constexpr const char* kBlanks = " \t\r\v\f";
  std::vector<std::string> hosts;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;
    hosts.push_back(line.substr(first, line.find_last_not_of(kBlanks) + 1 - first));
  }
  return hosts;
}

}  // namespace varnel::ping_tool
