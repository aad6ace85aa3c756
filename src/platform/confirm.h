#pragma once

#include <string>
#include <string_view>

namespace varnel::platform {

enum class Answer { kYes, kNo, kFailed };

// Asks the user a Yes/No question and blocks until it is answered.
// kFailed when the question could not be shown at all.
Answer AskYesNo(const std::u16string& text, const std::u16string& caption);

// How one of the values that the question names is shown: a message box
// shows text as it is, while a terminal acts on the controls in it, so a
// value could rewrite what the user reads there.
std::u16string QuestionValue(std::u16string_view value);

}  // namespace varnel::platform
