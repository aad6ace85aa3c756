#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Cuts `text` at each `delimiter` into at most `maxTokens` fields. A piece
// counts as a field only when a delimiter follows it; whatever is left
// behind the last delimiter consumed (further delimiters included once the
// maximum is reached) replaces the content of `remainder`.
std::vector<std::u16string> Tokenize(std::u16string_view text, std::u16string_view delimiter,
                                     std::size_t maxTokens, std::u16string& remainder);

}  // namespace varnel
