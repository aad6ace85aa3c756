#include "ping/timeout.h"

namespace varnel {
namespace {

// The white space that the Windows C runtime's "%d" skips (its iswspace):
// ASCII blanks, and Unicode spaces such as U+00A0, U+2003 and U+3000. It
// also passes over U+FFFF, which it takes for WEOF. A test under Wine checks
// this table against the runtime's own swscanf for every code unit.
bool IsWhiteSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFFFF;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::int32_t ReadTimeout(std::u16string_view timeoutStr) {
  std::size_t i = 0;
  while (i < timeoutStr.size() && IsWhiteSpace(timeoutStr[i])) ++i;
  const bool negative = i < timeoutStr.size() && timeoutStr[i] == u'-';
  if (i < timeoutStr.size() && (timeoutStr[i] == u'-' || timeoutStr[i] == u'+')) ++i;
  if (i == timeoutStr.size() || !IsDigit(timeoutStr[i])) return kDefaultTimeout;
  // Unsigned arithmetic wraps where signed would overflow.
  std::uint32_t value = 0;
  for (; i < timeoutStr.size() && IsDigit(timeoutStr[i]); ++i) {
    value = value * 10 + static_cast<std::uint32_t>(timeoutStr[i] - u'0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace varnel
