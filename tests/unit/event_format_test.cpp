#include "ping/event_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnel {
namespace {

using Kind = LauncherEvent::Kind;

LauncherEvent Event(Kind kind, std::uint16_t host, std::uint32_t probe, std::uint64_t atUs,
                    std::string from = "") {
  LauncherEvent event;
  event.kind = kind;
  event.host = host;
  event.probe = probe;
  event.atUs = atUs;
  event.from = std::move(from);
  return event;
}

// Every kind of event reads back as it was said, each field in place.
TEST(EventFormat, EveryKindReadsBackAsSaid) {
  LauncherEvent reply = Event(Kind::kReply, 255, 7, 1'234'567, "::1");
  reply.roundTripUs = 48, reply.bytes = 56, reply.ttl = 64, reply.tos = 0;
  LauncherEvent unknownHeader = reply;
  unknownHeader.ttl = unknownHeader.tos = std::nullopt;
  unknownHeader.from = "10.0.0.2";
  LauncherEvent error = Event(Kind::kError, 3, 0, 5, "10.9.0.1");
  error.type = 3, error.code = 1;
  LauncherEvent notPinged = Event(Kind::kLost, 9, 0, 7);
  notPinged.why = LauncherEvent::Why::kFamily;
  const std::vector<std::pair<LauncherEvent, std::string>> cases = {
      {Event(Kind::kSent, 0, 0, 1000), "EVENT1 sent 0 0 1000"},
      {reply, "EVENT1 reply 255 7 1234567 48 56 64 0 ::1"},
      {unknownHeader, "EVENT1 reply 255 7 1234567 48 56 - - 10.0.0.2"},
      {error, "EVENT1 error 3 0 5 3 1 10.9.0.1"},
      {Event(Kind::kLost, 1, 2, UINT64_MAX), "EVENT1 lost 1 2 18446744073709551615 time-out"},
      {notPinged, "EVENT1 lost 9 0 7 family"},
  };
  for (const auto& [event, said] : cases) {
    SCOPED_TRACE(said);
    EXPECT_EQ(EventMessage(event), said);
    EXPECT_EQ(ReadEventMessage(said), event);
  }
}

// What is not an event of this version, or not a whole one, is not read as
// one; fields added at the end by a later launcher are left alone, and a
// lost request without a reason it knows timed out.
TEST(EventFormat, ReadsOnlyWholeEventsOfItsVersion) {
  for (const char* message :
       {"", "SENT", "TAKEN us", "EVENT2 sent 0 0 1", "EVENT1", "EVENT1 sent", "EVENT1 sent 0 0",
        "EVENT1 sent 0 x 1", "EVENT1 sent 256000 0 1", "EVENT1 sent -1 0 1",
        "EVENT1 reply 0 0 1 48 56 64 0", "EVENT1 reply 0 0 1 48 56 300 0 ::1",
        "EVENT1 reply 0 0 1 48 56 64 0 ", "EVENT1 error 0 0 1 3 1", "EVENT1 resent 0 0 1",
        "EVENT1  sent 0 0 1"}) {
    EXPECT_FALSE(ReadEventMessage(message)) << message;
  }
  for (const char* lost :
       {"EVENT1 lost 4 1 99", "EVENT1 lost 4 1 99 mislaid", "EVENT1 lost 4 1 99 time-out 17"}) {
    const auto later = ReadEventMessage(lost);
    ASSERT_TRUE(later) << lost;
    EXPECT_EQ(later->host, 4);
    EXPECT_EQ(later->probe, 1u);
    EXPECT_EQ(later->why, LauncherEvent::Why::kTimedOut);
  }
}

// Several events may share a message, a line each; one line that is no
// event makes the whole message none.
TEST(EventFormat, AMessageMayTellSeveralEvents) {
  const auto both = ReadEventMessages("EVENT1 sent 0 0 1\nEVENT1 lost 0 0 2 time-out");
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0], Event(Kind::kSent, 0, 0, 1));
  EXPECT_EQ((*both)[1].atUs, 2u);
  for (const char* message :
       {"", "EVENT1 sent 0 0 1\n", "EVENT1 sent 0 0 1\nTAKEN us", "\nEVENT1 sent 0 0 1"}) {
    EXPECT_FALSE(ReadEventMessages(message)) << message;
  }
}

}  // namespace
}  // namespace varnel
