#include "platform/posix/caller_environment.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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

// The entries are handed on as the caller gave them, in one pass: each
// duplicate, each entry without "=" and each empty one, in their order.
// setenv would collapse the first, drop the others, and take time that
// grows with the square of their number while the raw socket is held.
void RestoreEnvironment(const std::string& given) {
  if (given.empty()) return;
  static std::string text;
  static std::vector<char*> entries;
  text = given;
  entries.clear();
  for (std::size_t at = 0; at < text.size(); at += std::strlen(text.data() + at) + 1) {
    entries.push_back(text.data() + at);
  }
  entries.push_back(nullptr);
  environ = entries.data();
}

}  // namespace varnel::platform::posix
