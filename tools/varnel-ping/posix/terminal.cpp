/*
 * Reports a pipe, file or closed input as no terminal, since isatty returns 0.
 */
#include "terminal.h"

#include <unistd.h>

namespace varnel::ping_tool {

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace varnel::ping_tool
