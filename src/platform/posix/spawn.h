#pragma once

#include <string>
#include <vector>

namespace varnel::platform {

// The absolute path of an executable regular file: `name` itself when it
// holds a slash (relative to the current directory), else the first match
// on PATH. Empty when there is none.
std::string FindProgram(const std::string& name);

// Starts `program` with `args` (args[0] included) in `directory` when it is
// not null, in a session of its own and with no descriptor beyond stdio, and
// returns without waiting. 0 only once the program has really been
// executed, else the error (errno) of the start; a directory that cannot be
// entered is a failure.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                  const char* directory);

// Runs `program` and waits for it: its exit code, or -1 when it could not be
// started or did not exit normally.
int RunAndWait(const std::string& program, const std::vector<std::string>& args);

}  // namespace varnel::platform
