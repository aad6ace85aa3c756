#include "app/launch_mode.h"

#include "app/launch_request.h"
#include "platform/confirm.h"
#include "text/tokenize.h"

namespace varnel {

int RunLaunchMode(const std::u16string& cmdLine) {
  std::u16string parameter;
  const std::vector<std::u16string> tokenList = Tokenize(cmdLine, u"|", 5, parameter);
  if (tokenList.size() < 5) return -1;

  const platform::ShellRequest execInfo = BuildExecInfo(tokenList, parameter);
  // Only No stops the launch: a box that could not be shown at all
  // (Answer::kFailed) launches, as MessageBoxW's 0 does on Windows. A
  // backend that would rather not launch unasked says No instead, as the
  // POSIX one does (platform/confirm.h).
  if (tokenList[0] == u"YES" &&
      platform::AskYesNo(FormatPrompt(execInfo), u"Varnel Launch") == platform::Answer::kNo) {
    return -1;
  }
  return platform::ShellExecuteOpen(execInfo) ? 0 : -1;
}

}  // namespace varnel
