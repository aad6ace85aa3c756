#include "app/launch_request.h"
#include "fuzz_text.h"
#include "text/shown_text.h"
#include "text/tokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = FuzzText(data, size);
  std::u16string parameter;
  const auto tokenList = varnel::Tokenize(text, u"|", 5, parameter);
  if (tokenList.size() < 5) return 0;
  const auto execInfo = varnel::BuildExecInfo(tokenList, parameter);
  // Null exactly for an empty text, and the full value otherwise; the
  // prompt shows it as ShownText does.
  const auto member = [](const char16_t* value, const std::u16string& expected) {
    FUZZ_CHECK((value == nullptr) == expected.empty());
    FUZZ_CHECK(!value || std::u16string(value) == expected ||
               expected.find(u'\0') != std::u16string::npos);
    return value ? varnel::ShownText(value) : std::u16string(u"(null)");
  };
  const std::u16string file = member(execInfo.file, tokenList[2]);
  const std::u16string parameters = member(execInfo.parameters, parameter);
  const std::u16string directory = member(execInfo.directory, tokenList[4]);
  const std::u16string full = u"Launching:\r\nBinary path: " + file + u"\r\nCommand-line: " +
                              parameters + u"\r\nWorking dir : " + directory +
                              u"\r\n\r\nProceed?\r\n";
  const std::u16string prompt = varnel::FormatPrompt(execInfo);
  FUZZ_CHECK(prompt.size() <= 4095);
  FUZZ_CHECK(prompt == full.substr(0, 4095));
  return 0;
}
