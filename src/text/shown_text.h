#pragma once

#include <string>
#include <string_view>

namespace varnel {

// `text` as it may be shown to a person who decides on it: every character
// that would act on the screen instead of being seen, or make the text read
// as something it is not, in a visible escaped form.
// - C0 controls and DEL as \xHH, C1 controls as \u00HH: they move the
//   cursor, start lines and clear screens.
// - Format characters (Unicode category Cf: the bidirectional controls that
//   turn "x\u202efdp.sh" into what reads as "xhs.pdf", zero-width and other
//   invisible characters) and the line and paragraph separators as \uHHHH,
//   \UHHHHHHHH beyond U+FFFF.
// - A byte that was not UTF-8 (text/utf.h) as \xHH, since a lone byte such
//   as 0x9B is itself a control to some terminals; any other unpaired
//   surrogate as \uHHHH.
// Everything else, non-ASCII text included, stays as it is.
std::u16string ShownText(std::u16string_view text);

}  // namespace varnel
