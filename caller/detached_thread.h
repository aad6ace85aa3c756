#pragma once

#include <functional>

namespace varnel::caller {

// Runs `work` on a thread of its own that nobody waits for, as a lookup
// that the resolver holds past the caller's deadline needs. False, with
// nothing run, when the system gives no thread.
bool StartDetached(std::function<void()> work);

}  // namespace varnel::caller
