#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/confirm.h"
#include "platform/shell.h"

namespace varnel::fake {

// What a shell request carried, copied out of the launcher's strings.
struct Launch {
  std::optional<std::u16string> verb, file, parameters, directory;
  int nShow = 0;
};

struct Question {
  std::u16string text, caption;
};

// Records what would have reached the operating system and answers with
// the outcomes a test sets.
struct Platform {
  std::vector<Launch> launches;
  std::vector<Question> questions;
  bool shellAccepts = true;
  platform::Answer answer = platform::Answer::kYes;
};

// A fresh recorder for each test.
Platform& Reset();
Platform& Get();

}  // namespace varnel::fake
