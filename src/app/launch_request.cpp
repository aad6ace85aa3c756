#include "app/launch_request.h"

#include "text/shown_text.h"

namespace varnel {
namespace {

const char16_t* TextOrNull(const std::u16string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// The user decides on what the question shows, so a value must not be able
// to show something else: controls, reordering and invisible characters
// are shown escaped. The request itself keeps the values as they are.
std::u16string ShownValue(const char16_t* member) { return member ? ShownText(member) : u"(null)"; }

}  // namespace

platform::ShellRequest BuildExecInfo(const std::vector<std::u16string>& tokenList,
                                     const std::u16string& parameter) {
  platform::ShellRequest execInfo;
  execInfo.verb = u"open";
  execInfo.file = TextOrNull(tokenList[2]);
  execInfo.parameters = TextOrNull(parameter);
  execInfo.directory = TextOrNull(tokenList[4]);
  execInfo.show =
      tokenList[1] == u"SW_SHOWNA" ? platform::ShowMode::kNoActivate : platform::ShowMode::kNormal;
  return execInfo;
}

std::u16string FormatPrompt(const platform::ShellRequest& execInfo) {
  std::u16string prompt = u"Launching:\r\nBinary path: ";
  prompt += ShownValue(execInfo.file);
  prompt += u"\r\nCommand-line: ";
  prompt += ShownValue(execInfo.parameters);
  prompt += u"\r\nWorking dir : ";
  prompt += ShownValue(execInfo.directory);
  prompt += u"\r\n\r\nProceed?\r\n";
  if (prompt.size() >= kPromptCapacity) prompt.resize(kPromptCapacity - 1);
  return prompt;
}

}  // namespace varnel
