#pragma once

#include <string>

namespace varnel::platform {

enum class Answer { kYes, kNo, kFailed };

// Asks the user a Yes/No question and blocks until it is answered.
// kFailed when the question could not be shown at all, which the launch
// goes on from (app/launch_mode.cpp): the Windows backend returns it when
// MessageBoxW fails. The POSIX backend never does: with no display and no
// terminal there is nobody to ask, and it answers No, so that a program is
// never started unasked where the caller wanted the question asked.
Answer AskYesNo(const std::u16string& text, const std::u16string& caption);

}  // namespace varnel::platform
