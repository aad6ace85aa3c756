/*
 * Checks how a system error code becomes text, with the fake platform supplying the message table
 * and the last error.
 */
#include "ping/error_message.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

TEST(GetErrorMessage, GivesTheSystemTextOrUnknownError) {
  auto& fake = fake::Reset();
  fake.systemMessages = {{5, u"Access is denied.\r\n"}};
  // The line end of the system's text is kept.
  EXPECT_EQ(GetErrorMessage(5), u"Access is denied.\r\n");
  EXPECT_EQ(GetErrorMessage(1234), u"UNKNOWN_ERROR");
}

TEST(GetErrorMessage, ZeroStandsForTheLastError) {
  auto& fake = fake::Reset();
  fake.lastSystemError = 5;
  fake.systemMessages = {{5, u"Access is denied.\r\n"}};
  EXPECT_EQ(GetErrorMessage(0), u"Access is denied.\r\n");
}

}  // namespace
}  // namespace varnel
