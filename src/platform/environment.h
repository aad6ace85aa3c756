#pragma once

#include <string>
#include <string_view>

namespace varnel::platform {

// The value of the variable `name` in the process's environment, in UTF-8;
// empty when it is not set.
std::string EnvironmentValue(std::string_view name);

}  // namespace varnel::platform
