/*
 * Builds a shell request and its confirmation prompt from fuzzed text and checks both against the
 * fields they came from. The request's pointers are first turned into the text that the prompt
 * ought to show for them. The prompt is then eaten from the front, line by line, until nothing may
 * be left.
 */
#include <cstdint>
#include <string_view>
#include "app/launch_request.h"

#include "fuzz_text.h"
#include "text/shown_text.h"
#include "text/tokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = FuzzText(data, size);
  std::u16string parameter;
  const auto tokenList = varnel::Tokenize(text, u"|", 5, parameter);
  // The checks below index fields 2 and 4, so a shorter list has to stop here.
  if (tokenList.size() < 5) return 0;
  const auto execInfo = varnel::BuildExecInfo(tokenList, parameter);
  // Null exactly for an empty text, and the full value otherwise.
  const auto member = [](const char16_t* value, const std::u16string& expected) {
    FUZZ_CHECK((value == nullptr) == expected.empty());
    // Reading through the pointer stops at the first NUL: a field of "a", NUL, "b" comes back as
    // "a", so such fields are exempt from the comparison.
    FUZZ_CHECK(!value || std::u16string(value) == expected ||
               expected.find(u'\0') != std::u16string::npos);
    return value ? varnel::ShownWithin(value, SIZE_MAX) : std::u16string(u"(null)");
  };
  const std::u16string values[] = {member(execInfo.file, tokenList[2]),
                                   member(execInfo.parameters, parameter),
                                   member(execInfo.directory, tokenList[4])};
  // Every line stands, and each value is shown whole, or from its start up
  // to a note of what is not shown.
  const std::u16string prompt = varnel::FormatPrompt(execInfo);
  // This is kPromptCapacity less the terminating null.
  FUZZ_CHECK(prompt.size() <= 4095);
  const std::u16string_view heads[] = {
      u"Launching:", u"Binary path: ", u"Command-line: ", u"Working dir : ", u"", u"Proceed?"};
  std::u16string_view rest = prompt;
  for (std::size_t line = 0; line < std::size(heads); ++line) {
    const std::size_t end = rest.find(u"\r\n");
    FUZZ_CHECK(end != std::u16string_view::npos);
    std::u16string_view shown = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    FUZZ_CHECK(shown.starts_with(heads[line]));
    shown.remove_prefix(heads[line].size());
    if (line < 1 || line > 3) {
      FUZZ_CHECK(shown.empty());
      continue;
    }
    const std::u16string& value = values[line - 1];
    // The search runs from the back because a value may itself contain this text. For "abc [... 7
    // more characters not shown]" it finds 3, so the full value must begin with "abc".
    const std::size_t note = shown.rfind(u" [... ");
    FUZZ_CHECK(shown == value || (note != std::u16string_view::npos &&
                                  shown.ends_with(u" more characters not shown]") &&
                                  value.starts_with(shown.substr(0, note))));
  }
  FUZZ_CHECK(rest.empty());
  return 0;
}
