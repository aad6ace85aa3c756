// The launcher's own readers against the Windows C runtime they stand in
// for, under Wine.
#include <gtest/gtest.h>

#include <cwchar>

#include "ping/timeout.h"

namespace varnel {
namespace {

// The time-out field is read as "%d" reads it: every code unit in front of,
// between or after the digits is treated as the runtime treats it.
TEST(RuntimeAgreement, TimeoutReadsAsSwscanfForEveryCodeUnit) {
  int differences = 0;
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    const wchar_t c = static_cast<wchar_t>(unit);
    for (const std::wstring& text :
         {std::wstring{c, L'4', L'2'}, std::wstring{L'-', c, L'7'}, std::wstring{L'1', c, L'2'}}) {
      int expected = kDefaultTimeout;
      swscanf(text.c_str(), L"%d", &expected);
      const std::u16string field(text.begin(), text.end());
      if (ReadTimeout(field) != expected && ++differences <= 20) {
        ADD_FAILURE() << "U+" << std::hex << unit << std::dec << " in position " << text.find(c)
                      << ": " << ReadTimeout(field) << ", the runtime " << expected;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace varnel
