#pragma once

namespace varnel::platform {

// Linux has no event objects for the ICMP service to signal: the emulated
// service (echo_service.h) sets this flag when a request completes.
struct CompletionEvent {
  bool signalled = false;
};

}  // namespace varnel::platform
