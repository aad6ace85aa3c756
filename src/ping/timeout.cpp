#include "ping/timeout.h"

namespace varnel {
namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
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
