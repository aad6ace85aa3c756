#pragma once

#include <string>

namespace varnel::platform::posix {

// Connects to the caller's pipe before the ping run, where it can, so that
// OpenPipe hands that connection over afterwards: a caller that is being
// stopped removes the socket's name, and still takes the report of what
// the run had by then. Where it cannot, OpenPipe connects after the run as
// ever, and fails as it would have.
void OpenPipeEarly(const std::u16string& pipename);

}  // namespace varnel::platform::posix
