/*
 * Asks a yes-or-no question in an ownerless message box, blocking until it closes, and keeps a
 * failed box apart from No.
 */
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

}  // namespace varnel::platform
