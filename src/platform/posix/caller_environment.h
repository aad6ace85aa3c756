#pragma once

#include <string>

namespace varnel::platform::posix {

// A launcher that holds privilege from its file starts in the C library's
// secure mode, which takes TMPDIR, LD_LIBRARY_PATH, LOCPATH and more out of
// the environment before main. Once the privilege is given up, what the
// launcher starts is the caller's business again and gets the caller's
// variables, all of them.

// The environment as the caller gave it (NUL-separated), in secure mode
// only; empty otherwise. `argc` and `argv` are main's.
std::string CallerEnvironment(int argc, char** argv);

// Makes `given`, when not empty, the environment again.
void RestoreEnvironment(const std::string& given);

}  // namespace varnel::platform::posix
