#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel {

// `text` as it may be shown to a person who decides on it: every character
// that would act on the screen instead of being seen, or make the text read
// as something it is not, in a visible escaped form.
// - C0 controls and DEL as \xHH, C1 controls as \u00HH: they move the
//   cursor, start lines and clear screens.
// - Invisible characters (IsInvisible: the bidirectional controls that turn
//   "x\u202efdp.sh" into what reads as "xhs.pdf", zero-width characters,
//   variation selectors and the like) as \uHHHH, \UHHHHHHHH beyond U+FFFF.
// - A byte that was not UTF-8 (text/utf.h) as \xHH, since a lone byte such
//   as 0x9B is itself a control to some terminals; any other unpaired
//   surrogate as \uHHHH.
// Everything else, non-ASCII text included, stays as it is.
std::u16string ShownText(std::u16string_view text);

// ShownText's form within `room` code units, for a question with a bounded
// length where nothing may drop out unseen:
// - a run of kLongBlankRun or more blanks (spaces of any width) reads as
//   "[N blanks]", so that it cannot push the rest of a value out of sight;
// - a value that is still too long is cut where the shown form of a
//   character ends (never inside an escape or a surrogate pair) and ends in
//   " [... N more characters not shown]". `room` leaves space for that.
inline constexpr std::size_t kLongBlankRun = 8;
std::u16string ShownWithin(std::u16string_view text, std::size_t room);

// Whether `c` is drawn as nothing where it stands, or changes how the text
// around it reads: Unicode's format characters (Cf), its default-ignorable
// code points, the Hangul fillers, and the line and paragraph separators.
bool IsInvisible(char32_t c);

}  // namespace varnel
