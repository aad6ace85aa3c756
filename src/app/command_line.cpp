/*
 * Steps over the program name and the blanks behind it, and returns a view into the caller's text,
 * not a copy.
 */
#include "app/command_line.h"

namespace varnel {

std::u16string_view CommandLineText(std::u16string_view processCommandLine) {
  std::size_t i = 0;
  bool quoted = false;
  while (i < processCommandLine.size() && (processCommandLine[i] > u' ' || quoted)) {
    if (processCommandLine[i] == u'"') quoted = !quoted;
    ++i;
  }
  // NUL is below the blank too, so it needs its own test to end the skipping.
  while (i < processCommandLine.size() && processCommandLine[i] != 0 &&
         processCommandLine[i] <= u' ') {
    ++i;
  }
  return processCommandLine.substr(i);
}

}  // namespace varnel
