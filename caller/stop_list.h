#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varnel::caller {

struct StopSlot;

// What StopPings undoes for the pings under way: a launcher to stop, named
// by a handle that names that process and no other however soon its PID is
// used again (a pidfd or a checked PID on Linux, the launcher's own stop
// event on Windows), or a socket and its directory to remove. Entries live in blocks
// that are only ever added, so a signal handler may walk them while other
// threads add and remove entries, and there is room for any number of pings
// at once.
//
// A launcher's entry is taken before the launcher is started and holds it
// from then on: a stop that comes while it is being started waits until
// the launcher can be named, then stops it, so a program that stops its
// pings and ends leaves none behind. The thread that starts it keeps the
// stop signals blocked meanwhile, so that no handler waits on that thread
// for itself.
class StopEntry {
 public:
  // An entry for a launcher about to be started on this thread.
  StopEntry();
  StopEntry(const std::string& socketPath, const std::string& dir);
  ~StopEntry() { Release(); }
  StopEntry(const StopEntry&) = delete;
  StopEntry& operator=(const StopEntry&) = delete;
  // The launcher, once started: from now on StopPings stops it.
  void Hold(std::intptr_t launcher);
  // Once it returns, StopPings no longer reads the entry: the handle may be
  // closed and the socket removed.
  void Release();

 private:
  StopSlot* slot_ = nullptr;  // null: none held (a path too long, or released)
};

// How often StopPings has run in this process. A ping reads it once, before
// its first launcher starts, and again whenever it would start another or
// could have missed one: any change means that the ping was stopped.
unsigned StopCount();

// How long a launcher that a stop asked to end early has to hand over what
// its run had, before it is ended outright.
inline constexpr std::chrono::milliseconds kStopGrace{300};

// Each system's part of StopPings, with only the calls that a signal handler
// (Linux) or a console control handler (Windows) may make.
void StopLauncher(std::intptr_t launcher);
void RemoveSocket(const char* socketPath, const char* dir);
// The calling thread, as the system names it.
std::uintptr_t ThisThread();

}  // namespace varnel::caller
