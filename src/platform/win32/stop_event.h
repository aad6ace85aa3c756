#pragma once

#include <windows.h>

namespace varnel::platform::win32 {

// The event that the caller sets to stop the run early ("stop=N",
// extensions.h), inherited from it; null when it gave none.
HANDLE StopEvent();

}  // namespace varnel::platform::win32
