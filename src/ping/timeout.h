#pragma once

#include <cstdint>
#include <string_view>

namespace varnel {

inline constexpr std::int32_t kDefaultTimeout = 500;

// Reads a time-out as "%d" does: leading white space, an optional sign,
// then decimal digits up to the first other character, accumulated in
// 32-bit arithmetic (a value beyond the range keeps its low 32 bits).
// kDefaultTimeout when no digit comes.
std::int32_t ReadTimeout(std::u16string_view timeoutStr);

}  // namespace varnel
