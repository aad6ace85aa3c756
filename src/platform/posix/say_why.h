#pragma once

#include <unistd.h>

#include <string>

namespace varnel::platform::posix {

// The Windows shell shows its own box when a launch fails; the Linux port
// says why in one line on standard error instead.
inline void SayWhy(const std::string& reason) {
  const std::string line = "varnel-launch: " + reason + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace varnel::platform::posix
