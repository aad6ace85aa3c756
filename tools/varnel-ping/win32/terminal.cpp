/*
 * Checks through the C runtime whether stdin is a character device.
 */
#include "terminal.h"

#include <io.h>

#include <cstdio>

namespace varnel::ping_tool {

// Redirected files and pipes give false; a console or NUL gives true.
bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

}  // namespace varnel::ping_tool
