#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnel {

// Pings the hosts of an "ICMP|" command line and writes the round-trip
// times into the caller's pipe. 0 when the report was delivered, else -1.
int RunPingMode(const std::u16string& cmdLine);

// The pipe that an "ICMP|" command line names, when RunPingMode would run
// it: a system may open it before the run.
std::optional<std::u16string> PingPipeName(const std::u16string& cmdLine);

}  // namespace varnel
