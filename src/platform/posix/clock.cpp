#include "platform/clock.h"

#include "platform/posix/clock_ns.h"
#include "platform/posix/echo_service.h"

namespace varnel::platform {

// Replies that arrive during a pause are read as they arrive.
void PauseUntil(std::uint64_t deadline) {
  posix::EchoService::Instance().Serve(deadline * 1000, [] { return false; });
}

std::uint64_t MonotonicMicroseconds() { return posix::MonotonicNs() / 1000; }

}  // namespace varnel::platform
