#include "platform/posix/echo_requests.h"

#include <gtest/gtest.h>

namespace varnel::platform::posix {
namespace {

constexpr std::uint16_t kIdentifier = 0x4242;
const IpAddress kHost = Ipv4Address{127, 0, 0, 1};
const IpAddress kOther = Ipv4Address{127, 0, 0, 2};

// An IPv6 address whose first bytes are kHost's.
IpAddress SameBytesAsIpv6() {
  IpAddress address = kHost;
  address.family = Family::kIpv6;
  return address;
}

// The same host reached through another interface.
IpAddress ThroughAnotherInterface() {
  IpAddress address = kHost;
  // Only the scope differs from kHost, which must not keep a reply from matching.
  address.scope = 3;
  return address;
}
constexpr std::uint8_t kPayload[] = {'A', 'B', 'C', 'D'};
constexpr std::uint8_t kOtherPayload[] = {'A', 'B', 'C', 'X'};
constexpr std::uint64_t kMs = 1'000'000;

IcmpMessage Reply(std::uint16_t identifier, std::uint16_t sequence,
                  std::span<const std::uint8_t> payload) {
  IcmpMessage message;
  message.isReply = true;
  message.identifier = identifier;
  message.sequence = sequence;
  message.payload = payload;
  return message;
}

// One request of sequence 7 to kHost, sent at real time 1000 ms and
// monotonic 400 ms, with a deadline at monotonic 500 ms.
struct OneRequest {
  EchoRequests requests{kIdentifier};
  // The request keeps a pointer to this event, so a OneRequest must not be copied or moved once
  // built.
  CompletionEvent event;
  EchoToken token = 0;

  OneRequest() {
    EchoRequest request;
    request.event = &event;
    request.destination = kHost;
    request.sequence = 7;
    request.payload = kPayload;
    request.sentRealNs = 1000 * kMs;
    request.sentNs = 400 * kMs;
    request.deadlineNs = 500 * kMs;
    token = requests.Add(request);
  }

  const EchoRequest& Request() const { return *requests.Find(token); }
};

class EchoRequestsTest : public ::testing::Test, protected OneRequest {};

TEST(EchoRequests, OnlyAReplyThatMatchesInEveryWayAnswers) {
  struct Case {
    const char* name;
    IcmpMessage message;
    IpAddress sender;
    bool answers;
  } const cases[] = {
      {"match", Reply(kIdentifier, 7, kPayload), kHost, true},
      {"other identifier", Reply(kIdentifier + 1, 7, kPayload), kHost, false},
      {"other sequence", Reply(kIdentifier, 8, kPayload), kHost, false},
      {"other sender", Reply(kIdentifier, 7, kPayload), kOther, false},
      {"other payload", Reply(kIdentifier, 7, kOtherPayload), kHost, false},
      {"other family", Reply(kIdentifier, 7, kPayload), SameBytesAsIpv6(), false},
      {"the same host, another interface", Reply(kIdentifier, 7, kPayload),
       ThroughAnotherInterface(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneRequest one;
    // The stamp lies 42.999999 ms after the send, cut down to 42,999 µs. The read came 50 ms after
    // the send, so it does not limit the time.
    one.requests.Deliver(c.message, c.sender, {1042 * kMs + 999'999, 450 * kMs});
    EXPECT_EQ(one.event.signalled, c.answers);
    EXPECT_EQ(one.Request().outcome,
              c.answers ? EchoRequest::Outcome::kAnswered : EchoRequest::Outcome::kPending);
    if (c.answers) {
      EXPECT_EQ(one.Request().roundTripUs, 42'999u) << "microseconds, cut down";
    }
  }
}

TEST_F(EchoRequestsTest, AnErrorQuotingTheRequestFailsIt) {
  IcmpMessage error;
  error.identifier = kIdentifier;
  error.sequence = 7;
  error.destination = kOther;
  requests.Deliver(error, kHost, {1001 * kMs, 401 * kMs});
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kPending) << "quotes another destination";

  error.destination = kHost;
  // A router on the way may report the error, so its sender need not be the destination; the
  // quoted destination, identifier and sequence decide.
  requests.Deliver(error, kOther, {1001 * kMs, 401 * kMs});
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kFailed);
  EXPECT_TRUE(event.signalled);
}

TEST_F(EchoRequestsTest, ACompletedRequestKeepsItsFirstOutcome) {
  requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {1010 * kMs, 420 * kMs});
  // If it counted, this second reply would turn 10 ms into 80 ms, the bound set by its read time:
  // 480 - 400.
  requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {1300 * kMs, 480 * kMs});
  EXPECT_EQ(Request().roundTripUs, 10'000u);
  // Cleared by hand, so that a second signal from Expire, now past the 500 ms deadline, would
  // show.
  event.signalled = false;
  requests.Expire(600 * kMs);
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kAnswered);
  EXPECT_FALSE(event.signalled);
}

TEST_F(EchoRequestsTest, ExpiresAtItsDeadlineAndNamesTheNextOne) {
  // Expire returns the nearest deadline still pending, and UINT64_MAX once none is left. The
  // deadline itself already counts as expired: 499 ms is early, 500 ms is not.
  EXPECT_EQ(requests.Expire(499 * kMs), 500 * kMs);
  EXPECT_FALSE(event.signalled);
  EXPECT_EQ(requests.Expire(500 * kMs), UINT64_MAX);
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kFailed);
  EXPECT_TRUE(event.signalled);
  requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {1001 * kMs, 501 * kMs});
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kFailed) << "a late reply changes nothing";
}

// The stamp is on the real-time clock, which may be stepped during a run: a
// time is never longer than from the send to the read, and a stamp from
// before the send gives that bound instead of zero.
TEST(EchoRequests, AStepOfTheClockCannotBendATime) {
  struct Case {
    const char* name;
    std::uint64_t stampMs, readMs;
    std::uint32_t roundTripMs;
  } const cases[] = {
      {"steady clock: the stamp, read late", 1030, 470, 30},
      {"stepped forward an hour", 1000 + 3'600'000, 440, 40},
      {"stepped forward a little", 1300, 440, 40},
      {"stepped back", 900, 440, 40},
  };
  // The send is at 1000 ms real and 400 ms monotonic. A stamp of 1030 gives 30 ms, within the 70
  // ms up to the read; a stamp of 1300 gives 300 ms, more than 440 - 400, so 40 ms is taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneRequest one;
    one.requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {c.stampMs * kMs, c.readMs * kMs});
    EXPECT_EQ(one.Request().roundTripUs, c.roundTripMs * 1000);
  }
}

TEST_F(EchoRequestsTest, FindsOnlyTheRequestsItWasGiven) {
  EXPECT_EQ(requests.Find(token + 1), nullptr);
}

// A run without end keeps only what it has not read: a request forgotten
// is gone, and a pending one forgotten expires no more.
TEST_F(EchoRequestsTest, AForgottenRequestIsGone) {
  requests.Forget(token);
  EXPECT_EQ(requests.Find(token), nullptr);
  EXPECT_EQ(requests.Expire(600 * kMs), UINT64_MAX);
  EXPECT_FALSE(event.signalled);
  requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {1010 * kMs, 420 * kMs});
  EXPECT_FALSE(event.signalled);
}

// 65,536 sends later the sequence comes round again: a reply then answers
// the newer request, and the older one still ends at its own deadline.
TEST_F(EchoRequestsTest, ASequenceComeRoundAgainNamesTheNewerRequest) {
  CompletionEvent newer;
  EchoRequest again = Request();
  again.event = &newer;
  again.sentNs = 450 * kMs;
  again.deadlineNs = 900 * kMs;
  const EchoToken second = requests.Add(again);
  requests.Deliver(Reply(kIdentifier, 7, kPayload), kHost, {1060 * kMs, 460 * kMs});
  EXPECT_TRUE(newer.signalled);
  EXPECT_FALSE(event.signalled);
  EXPECT_EQ(requests.Expire(500 * kMs), UINT64_MAX);
  EXPECT_EQ(Request().outcome, EchoRequest::Outcome::kFailed);
  EXPECT_EQ(requests.Find(second)->outcome, EchoRequest::Outcome::kAnswered);
}

}  // namespace
}  // namespace varnel::platform::posix
