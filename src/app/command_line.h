#pragma once

#include <string_view>

namespace varnel {

// The launcher's command-line text: the process command line less the
// program name (which may hold blanks inside double quotes) and the blanks
// behind it. Nothing else is split, unquoted or trimmed.
std::u16string_view CommandLineText(std::u16string_view processCommandLine);

}  // namespace varnel
