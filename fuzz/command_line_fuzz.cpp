/*
 * Feeds text made from fuzz bytes to CommandLineText and checks that the result is a tail of the
 * line, cut after one leading word and its blanks.
 */
#include "app/command_line.h"
#include "fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string line = FuzzText(data, size);
  const std::u16string_view text = varnel::CommandLineText(line);
  FUZZ_CHECK(text.size() <= line.size());
  FUZZ_CHECK(std::u16string_view(line).substr(line.size() - text.size()) == text);
  FUZZ_CHECK(text.empty() || text[0] == 0 || text[0] > u' ');
  // What was cut holds no blank outside double quotes before its last run of
  // blanks.
  const std::u16string_view cut = std::u16string_view(line).substr(0, line.size() - text.size());
  std::size_t name = cut.size();
  while (name > 0 && cut[name - 1] >= 1 && cut[name - 1] <= u' ') --name;
  bool quoted = false;
  for (std::size_t i = 0; i < name; ++i) {
    // A blank passes only between quotes, as in "a b"; a NUL outside them fails too.
    FUZZ_CHECK(quoted || cut[i] > u' ');
    if (cut[i] == u'"') quoted = !quoted;
  }
  return 0;
}
