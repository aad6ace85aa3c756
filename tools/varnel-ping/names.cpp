#include "names.h"

#include "platform/resolver.h"
#include "side_by_side.h"

namespace varnel::ping_tool {

std::vector<std::optional<std::string>> ReverseNames(
    const std::vector<platform::IpAddress>& addresses,
    std::chrono::steady_clock::time_point deadline) {
  using Name = std::optional<std::string>;
  const auto answers = caller::AnswerSideBySide<platform::IpAddress, Name>(
      addresses, &platform::ReverseName, deadline);
  std::vector<Name> names;
  for (const std::optional<Name>& answer : answers.answers)
    names.push_back(answer.value_or(Name()));
  return names;
}

}  // namespace varnel::ping_tool
