#pragma once

#include <string>

namespace varnel::platform {

enum class Answer { kYes, kNo, kFailed };

// Asks the user a Yes/No question and blocks until it is answered.
// kFailed when the question could not be shown at all.
Answer AskYesNo(const std::u16string& text, const std::u16string& caption);

}  // namespace varnel::platform
