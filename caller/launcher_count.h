#pragma once

#include <cstddef>

// How many launchers the library runs at once in this process, over every
// ping of every thread: descriptors, threads and processes are the
// process's, so the bound on them is too.
namespace varnel::caller {

void LauncherBegan();
void LauncherEnded();
std::size_t LaunchersRunning();

}  // namespace varnel::caller
