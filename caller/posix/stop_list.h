#pragma once

#include <sys/types.h>

#include <string>

namespace varnel::caller {

// What StopPings undoes for the pings under way: a launcher to stop, or a
// socket and its directory to remove. An entry holds one of them from its
// construction until Release or its end, in fixed slots that a signal
// handler may read while other threads add and remove entries.
class StopEntry {
 public:
  explicit StopEntry(pid_t launcher);
  StopEntry(const std::string& socketPath, const std::string& dir);
  ~StopEntry() { Release(); }
  StopEntry(const StopEntry&) = delete;
  StopEntry& operator=(const StopEntry&) = delete;
  void Release();

 private:
  int slot_ = -1;  // -1: none held (all slots taken, or released)
};

}  // namespace varnel::caller
