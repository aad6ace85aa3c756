#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace varnel::e2e {

// The children of this process, whichever of its threads started them; a
// test that is a child subreaper also finds here the orphans of the
// programs it ran.
inline std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

}  // namespace varnel::e2e
