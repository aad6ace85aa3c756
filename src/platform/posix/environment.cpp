/*
 * Reads an environment variable, giving an empty string when it is unset.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace varnel::platform {

std::string EnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

}  // namespace varnel::platform
