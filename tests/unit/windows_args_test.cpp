#include "platform/posix/windows_args.h"

#include <gtest/gtest.h>

namespace varnel::platform {
namespace {

TEST(SplitWindowsArguments, ParsesAsWindowsProgramsDo) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string_view parameters;
    Args args;
  } const cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b c\" d e", {"a b c", "d", "e"}},
      {"\"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
      {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
      {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
      {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
      {"a\"b\"\" c d", {"ab\"", "c", "d"}},
      {"\"\" x", {"", "x"}},
      {"\"unclosed tail", {"unclosed tail"}},
      {"a|b |c", {"a|b", "|c"}},
      {"; $(touch x) `id` && y", {";", "$(touch", "x)", "`id`", "&&", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(SplitWindowsArguments(c.parameters), c.args);
  }
}

}  // namespace
}  // namespace varnel::platform
