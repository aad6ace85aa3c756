#pragma once

#include <cstddef>
#include <string>

// How much a command line may hold on this system, for HostsPerRun; each
// system's caller file defines both.
namespace varnel::caller {

// The room for the launcher's command-line text, and what `text` takes of
// it, in the system's units.
std::size_t CommandLineRoom(const std::string& launcher);
std::size_t CommandLineUnits(const std::string& text);

}  // namespace varnel::caller
