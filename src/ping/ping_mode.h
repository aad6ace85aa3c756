#pragma once

#include <string>

namespace varnel {

// Pings the hosts of an "ICMP|" command line and writes the round-trip
// times into the caller's pipe. 0 when the report was delivered, else -1.
int RunPingMode(const std::u16string& cmdLine);

}  // namespace varnel
