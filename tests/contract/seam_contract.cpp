// What the core relies on from the seam, checked against each backend.
#include "contract/seam_contract.h"

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/event.h"
#include "platform/icmp.h"

namespace varnel::contract {
namespace {

constexpr std::uint8_t kData[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};

// One open ICMP service and one event, closed at the end of the test.
class Echo {
 public:
  Echo() : icmp_(platform::OpenIcmp(openError_)), event_(platform::CreateCompletionEvent()) {}
  ~Echo() {
    if (icmp_) platform::CloseIcmp(icmp_);
    platform::CloseEvent(event_);
  }
  bool open() const { return icmp_ && event_; }
  platform::ErrorCode openError() const { return openError_; }
  platform::EventHandle event() const { return event_; }

  platform::SendResult Send(platform::Ipv4Address destination, std::uint32_t timeoutMs) {
    const platform::SendResult sent =
        platform::SendEcho(icmp_, event_, destination, kData, buffer_, timeoutMs);
    token_ = sent.token;
    return sent;
  }
  // The reply of the last request sent, as ReadEchoOutcome gives it.
  std::optional<std::uint32_t> Reply() {
    const platform::EchoOutcome outcome = platform::ReadEchoOutcome(icmp_, token_, buffer_);
    if (outcome.kind != platform::EchoOutcome::Kind::kReply) return std::nullopt;
    return static_cast<std::uint32_t>(outcome.roundTripUs);
  }

 private:
  platform::ErrorCode openError_ = 0;
  platform::IcmpHandle icmp_;
  platform::EventHandle event_;
  platform::EchoToken token_ = 0;
  std::array<std::uint8_t, 284> buffer_{};
};

TEST_P(SeamContract, AWaitThatSeesEverySignalResetsTheEvents) {
  Echo echo;
  ASSERT_TRUE(echo.open()) << echo.openError();
  ASSERT_EQ(echo.Send(GetParam().answering, 2000).state, platform::SendState::kPending);
  const platform::EventHandle events[] = {echo.event()};
  ASSERT_TRUE(platform::WaitForAll(events, 2000));
  EXPECT_FALSE(platform::TakeSignal(echo.event()));
  EXPECT_TRUE(echo.Reply().has_value());
}

TEST_P(SeamContract, ATakenSignalIsConsumed) {
  Echo echo;
  ASSERT_TRUE(echo.open()) << echo.openError();
  ASSERT_EQ(echo.Send(GetParam().answering, 2000).state, platform::SendState::kPending);
  const std::uint64_t giveUp = platform::MonotonicMicroseconds() + 2'000'000;
  bool taken = false;
  while (!taken && platform::MonotonicMicroseconds() < giveUp) {
    platform::PauseUntil(platform::MonotonicMicroseconds() + 1000);
    taken = platform::TakeSignal(echo.event());
  }
  ASSERT_TRUE(taken);
  EXPECT_FALSE(platform::TakeSignal(echo.event()));
}

TEST_P(SeamContract, AnUnansweredRequestCompletesWithoutAReplyAtItsTimeout) {
  Echo echo;
  ASSERT_TRUE(echo.open()) << echo.openError();
  ASSERT_EQ(echo.Send(GetParam().silent, 100).state, platform::SendState::kPending);
  const platform::EventHandle events[] = {echo.event()};
  EXPECT_TRUE(platform::WaitForAll(events, 5000));
  EXPECT_FALSE(echo.Reply().has_value());
}

TEST_P(SeamContract, TheUnspecifiedAddressIsRefusedAtOnceWithAReason) {
  Echo echo;
  ASSERT_TRUE(echo.open()) << echo.openError();
  const platform::SendResult sent = echo.Send({0, 0, 0, 0}, 100);
  EXPECT_EQ(sent.state, platform::SendState::kFailed);
  EXPECT_NE(sent.error, 0u);
  EXPECT_FALSE(platform::TakeSignal(echo.event())) << "a failed send is never signalled";
}

TEST_P(SeamContract, APauseLastsUntilItsDeadline) {
  const std::uint64_t deadline = platform::MonotonicMicroseconds() + 20'000;
  platform::PauseUntil(deadline);
  EXPECT_GE(platform::MonotonicMicroseconds(), deadline);
}

}  // namespace
}  // namespace varnel::contract
