/*
 * Splits text from the left, stopping at the field limit or when no delimiter is left.
 */
#include "text/tokenize.h"

namespace varnel {

std::vector<std::u16string> Tokenize(std::u16string_view text, std::u16string_view delimiter,
                                     std::size_t maxTokens, std::u16string& remainder) {
  std::vector<std::u16string> tokens;
  std::size_t position = 0;
  while (tokens.size() < maxTokens) {
    const std::size_t found = text.find(delimiter, position);
    if (found == std::u16string_view::npos) break;
    tokens.emplace_back(text.substr(position, found - position));
    position = found + delimiter.size();
  }
  // With "a,b,c", "," and a maximum of 1, the field is "a" and this keeps "b,c".
  remainder.assign(text.substr(position));
  return tokens;
}

}  // namespace varnel
