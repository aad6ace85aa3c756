#pragma once

#include <cstdint>
#include <functional>

namespace varnel::platform::posix {

// Linux has no background for the ICMP service to run in: every blocking
// call of the seam (PauseUntil, WaitForAll, TakeSignal) runs it instead,
// reading the replies that have arrived and expiring requests, until the
// monotonic `untilNs` or until `done` holds.
void RunEchoService(std::uint64_t untilNs, const std::function<bool()>& done);

}  // namespace varnel::platform::posix
