#include <windows.h>

#include "platform/confirm.h"
#include "platform/win32/wide.h"

namespace varnel::platform {

Answer AskYesNo(const std::u16string& text, const std::u16string& caption) {
  switch (MessageBoxW(nullptr, Wide(text.c_str()), Wide(caption.c_str()), MB_YESNO)) {
    case IDNO:
      return Answer::kNo;
    case IDYES:
      return Answer::kYes;
    default:
      return Answer::kFailed;
  }
}

std::u16string QuestionValue(std::u16string_view value) { return std::u16string(value); }

}  // namespace varnel::platform
