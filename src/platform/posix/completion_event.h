#pragma once

namespace varnel::platform::posix {

// Linux has no event objects for the ICMP service to signal: the emulated
// service (icmp.cpp) sets this flag when a request completes.
struct CompletionEvent {
  bool signalled = false;
};

}  // namespace varnel::platform::posix
