#include "fakes/fake_platform.h"

namespace varnel::fake {
namespace {

Platform state;

std::optional<std::u16string> Copy(const char16_t* text) {
  return text ? std::optional<std::u16string>(text) : std::nullopt;
}

}  // namespace

Platform& Reset() {
  return state = Platform{};
}
Platform& Get() {
  return state;
}

}  // namespace varnel::fake

namespace varnel::platform {

bool ShellExecuteOpen(const ShellRequest& execInfo) {
  fake::Get().launches.push_back({fake::Copy(execInfo.lpVerb), fake::Copy(execInfo.lpFile),
                                  fake::Copy(execInfo.lpParameters),
                                  fake::Copy(execInfo.lpDirectory), execInfo.nShow});
  return fake::Get().shellAccepts;
}

Answer AskYesNo(const std::u16string& text, const std::u16string& caption) {
  fake::Get().questions.push_back({text, caption});
  return fake::Get().answer;
}

}  // namespace varnel::platform
