#pragma once

#include <cstdint>
#include <string>

namespace varnel::caller {

struct StopSlot;

// What StopPings undoes for the pings under way: a launcher to stop, named
// by a handle that names that process and no other however soon its PID is
// used again (a pidfd on Linux, a process handle on Windows), or a socket
// and its directory to remove. An entry holds one of them from its
// construction until Release or its end. Entries live in blocks that are
// only ever added, so a signal handler may walk them while other threads
// add and remove entries, and there is room for any number of pings at once.
class StopEntry {
 public:
  explicit StopEntry(std::intptr_t launcher);
  StopEntry(const std::string& socketPath, const std::string& dir);
  ~StopEntry() { Release(); }
  StopEntry(const StopEntry&) = delete;
  StopEntry& operator=(const StopEntry&) = delete;
  // Once it returns, StopPings no longer reads the entry: the handle may be
  // closed and the socket removed.
  void Release();

 private:
  StopSlot* slot_ = nullptr;  // null: none held (a path too long, or released)
};

// How often StopPings has run in this process. A ping reads it before it
// starts its launcher and again once StopPings could reach that launcher: a
// stop in between did not see the launcher, so the ping stops it itself.
unsigned StopCount();

// Each system's part of StopPings, with only the calls that a signal handler
// (Linux) or a console control handler (Windows) may make.
void StopLauncher(std::intptr_t launcher);
void RemoveSocket(const char* socketPath, const char* dir);

}  // namespace varnel::caller
