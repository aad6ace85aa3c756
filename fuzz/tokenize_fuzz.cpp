#include "fuzz_text.h"
#include "text/tokenize.h"

// Byte 0: the maximum number of fields; byte 1: the delimiter's length
// (0 to 3 code units, taken from the text's start); the rest: the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t maxTokens = data[0] + (data[0] >= 250 ? 10 : 0);
  const std::u16string input = FuzzText(data + 2, size - 2);
  const std::size_t delimiterLength = std::min<std::size_t>(data[1] % 4, input.size());
  const std::u16string delimiter = input.substr(0, delimiterLength);
  const std::u16string text = input.substr(delimiterLength);

  std::u16string remainder = u"former content";
  const auto fields = varnel::Tokenize(text, delimiter, maxTokens, remainder);
  FUZZ_CHECK(fields.size() <= maxTokens);
  std::u16string joined;
  for (const auto& field : fields) {
    FUZZ_CHECK(delimiter.empty() || field.find(delimiter) == std::u16string::npos);
    joined += field + delimiter;
  }
  FUZZ_CHECK(joined + remainder == text);
  if (fields.size() < maxTokens && !delimiter.empty()) {
    FUZZ_CHECK(remainder.find(delimiter) == std::u16string::npos);
  }
  return 0;
}
