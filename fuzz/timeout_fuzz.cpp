/*
 * Compares ReadTimeout with a plain second reading of the same text. Reference skips leading
 * blanks, takes at most one sign and then the digits, and gives 500 when there are none.
 */
#include "fuzz_text.h"
#include "ping/timeout.h"

namespace {

// The same reading done plainly: the digits as a string, their value taken
// modulo 2^32 digit by digit in 64-bit arithmetic.
std::int32_t Reference(const std::u16string& text) {
  std::size_t i = text.find_first_not_of(
      u" \t\n\v\f\r\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
      u"\u200a\u2028\u2029\u202f\u205f\u3000\uffff");
  if (i == std::u16string::npos) return 500;
  int sign = 1;
  // Only one sign is consumed, so "+-5" has no digits at this point and gives 500.
  if (text[i] == u'+' || text[i] == u'-') sign = text[i++] == u'-' ? -1 : 1;
  const std::size_t end = text.find_first_not_of(u"0123456789", i);
  const std::u16string digits = text.substr(i, end == std::u16string::npos ? end : end - i);
  if (digits.empty()) return 500;
  std::uint64_t value = 0;
  // Reducing at each digit keeps the value below 2^32, so the next step cannot overflow 64 bits
  // however many digits follow.
  for (char16_t digit : digits) value = (value * 10 + (digit - u'0')) % (1ull << 32);
  // "-1" becomes 4294967295, which the casts turn into -1; the outer modulo brings "-0" back to 0.
  if (sign < 0) value = ((1ull << 32) - value) % (1ull << 32);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = FuzzText(data, size);
  FUZZ_CHECK(varnel::ReadTimeout(text) == Reference(text));
  return 0;
}
