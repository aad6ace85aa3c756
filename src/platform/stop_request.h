#pragma once

// A caller's request that a ping run end early and hand over what it has:
// SIGTERM on Linux, where the caller library asks so before it ends a
// launcher outright. Windows ends a launcher outright, so none comes there.
namespace varnel::platform {

// True once the request has come. The POSIX backend's waits (PauseUntil,
// WaitForAll) return early when it comes.
bool StopRequested();

}  // namespace varnel::platform
