#pragma once

#include <string>
#include <string_view>

namespace varnel::platform::posix {

// `text` with every character that a terminal would act on shown in a
// visible escaped form: C0 controls and DEL as \xHH, C1 controls as \u00HH,
// and a byte that was not UTF-8 (text/utf.h) as \xHH, since a lone byte
// such as 0x9B is itself a control to some terminals. Everything else,
// non-ASCII text included, stays as it is.
std::u16string TerminalSafe(std::u16string_view text);

}  // namespace varnel::platform::posix
