#pragma once

#include <cerrno>
#include <chrono>

#include "launcher_process.h"

namespace varnel::caller {

// What the calling process ran short of, by the system's error.
inline StartError::Shortage ShortageOf(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
      return StartError::Shortage::kDescriptors;
    case EAGAIN:
      return StartError::Shortage::kProcesses;
    default:
      return StartError::Shortage::kNone;
  }
}

// How long a launcher's report waits in the backlog for a descriptor of
// this process to be freed before the call gives it up.
inline constexpr std::chrono::seconds kDescriptorWait{2};

}  // namespace varnel::caller
