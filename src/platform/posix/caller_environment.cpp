#include "platform/posix/caller_environment.h"

#include <sys/auxv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace varnel::platform::posix {

// Secure mode drops entries from the environ array, but their text stays
// where the kernel put it: right behind the argument strings and before the
// name of the executed file (AT_EXECFN). /proc would show the same text, but
// not to a process that gained privilege from its file.
std::string CallerEnvironment(int argc, char** argv) {
  if (!getauxval(AT_SECURE) || argc < 1) return {};
  const char* begin = argv[argc - 1] + std::strlen(argv[argc - 1]) + 1;
  const char* end = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!end || end <= begin) return {};
  return std::string(begin, end);
}

void RestoreEnvironment(const std::string& given) {
  if (given.empty()) return;
  clearenv();
  for (std::size_t at = 0; at < given.size();) {
    const std::size_t end = std::min(given.find('\0', at), given.size());
    const std::string variable = given.substr(at, end - at);
    const std::size_t equals = variable.find('=');
    if (equals != std::string::npos && equals > 0) {
      setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
    at = end + 1;
  }
}

}  // namespace varnel::platform::posix
