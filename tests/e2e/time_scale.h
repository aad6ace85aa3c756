#pragma once

#include <cstdint>
#include <cstdlib>

namespace varnel::e2e {

// How many times slower than a native machine the tests run here:
// VARNEL_TIME_SCALE, which the i686 test guest sets under full-system
// emulation (tests/i686/guest, where the factor and its reason stand), and
// 1 elsewhere. Checks of time (how fast, how close to an injected delay)
// are multiplied by it; checks of what is right are not.
inline std::uint32_t TimeScale() {
  const char* scale = std::getenv("VARNEL_TIME_SCALE");
  const long value = scale ? std::strtol(scale, nullptr, 10) : 1;
  return value > 1 ? static_cast<std::uint32_t>(value) : 1;
}

}  // namespace varnel::e2e
