#pragma once

namespace varnel::platform::posix {

// True when the graphical display that DISPLAY or WAYLAND_DISPLAY names
// accepts a connection now. A stale DISPLAY (common over ssh) names one
// that does not.
bool DisplayReachable();

}  // namespace varnel::platform::posix
