#include "round_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::caller {
namespace {

using Kind = LauncherEvent::Kind;
using Why = LauncherEvent::Why;

LauncherEvent Told(Kind kind, std::uint32_t probe, std::uint64_t roundTripUs = 0,
                   Why why = Why::kTimedOut) {
  LauncherEvent told;
  told.kind = kind;
  told.probe = probe;
  told.roundTripUs = roundTripUs;
  told.why = why;
  return told;
}

std::vector<HostState> States(const PingResult& round) { return round.hostStates; }

// Rounds are handed over in their order, each once every host of it has
// ended, whatever order their ends came in.
TEST(RoundBook, HandsRoundsInOrderOnceEveryHostHasEnded) {
  RoundBook book(2, 3, 0);
  book.Take(Told(Kind::kSent, 0), 0);
  book.Take(Told(Kind::kSent, 0), 1);
  book.Take(Told(Kind::kSent, 1), 0);
  book.Take(Told(Kind::kReply, 1, 700), 0);
  book.Take(Told(Kind::kReply, 0, 1500), 0);
  EXPECT_FALSE(book.TakeEnded()) << "host 1 of round 0 is still under way";
  book.Take(Told(Kind::kSent, 1), 1);
  book.Take(Told(Kind::kLost, 1), 1);
  EXPECT_FALSE(book.TakeEnded());
  book.Take(Told(Kind::kError, 0), 1);
  const auto first = book.TakeEnded();
  ASSERT_TRUE(first);
  EXPECT_EQ(States(*first), (std::vector{HostState::kAnswered, HostState::kNoReply}));
  EXPECT_EQ(first->roundTrips[0], std::chrono::microseconds(1500));
  EXPECT_EQ(first->roundTripTimes[0], 1u);
  EXPECT_EQ(first->roundTripTimes[1], kNoReply);
  EXPECT_FALSE(book.AtLast());
  const auto second = book.TakeEnded();
  ASSERT_TRUE(second);
  EXPECT_EQ(States(*second), (std::vector{HostState::kAnswered, HostState::kNoReply}));
  EXPECT_TRUE(book.AtLast());
  EXPECT_FALSE(book.TakeEnded());
}

// With retries, a host's round ends with its first reply or its last try,
// or a try whose send was refused (the launcher tries no more); its tries
// are its events' attempts.
TEST(RoundBook, RetriesEndAHostOnlyAtItsLastTry) {
  RoundBook book(4, 1, 2);
  const struct {
    Kind kind;
    std::uint32_t probe;
    std::size_t host;
    Why why;
  } told[] = {
      {Kind::kSent, 0, 0, Why::kTimedOut}, {Kind::kLost, 0, 0, Why::kTimedOut},
      {Kind::kSent, 0, 1, Why::kTimedOut}, {Kind::kError, 0, 1, Why::kTimedOut},
      {Kind::kSent, 0, 2, Why::kTimedOut}, {Kind::kLost, 0, 2, Why::kFamily},
      {Kind::kSent, 1, 0, Why::kTimedOut}, {Kind::kReply, 1, 0, Why::kTimedOut},
      {Kind::kSent, 1, 1, Why::kTimedOut}, {Kind::kLost, 1, 1, Why::kTimedOut},
      {Kind::kSent, 2, 1, Why::kTimedOut}, {Kind::kSent, 0, 3, Why::kTimedOut},
      {Kind::kLost, 0, 3, Why::kRefused},
  };
  for (const auto& event : told) {
    const PingEvent heard = book.Take(Told(event.kind, event.probe, 0, event.why), event.host);
    EXPECT_EQ(heard.round, 0u);
    EXPECT_EQ(heard.attempt, event.probe);
    EXPECT_EQ(heard.sendRefused, event.why == Why::kRefused);
  }
  EXPECT_FALSE(book.TakeEnded()) << "host 1 has its last try under way";
  book.Take(Told(Kind::kLost, 2), 1);
  const auto round = book.TakeEnded();
  ASSERT_TRUE(round);
  EXPECT_EQ(States(*round), (std::vector{HostState::kAnswered, HostState::kNoReply,
                                         HostState::kFamilyNotPinged, HostState::kNoReply}));
}

// Stopped, a round of which some request was sent is handed over with the
// hosts that none left for unsent; one with no send is not.
TEST(RoundBook, AStoppedRoundKeepsWhatWasKnown) {
  RoundBook book(3, 0, 0);
  book.Take(Told(Kind::kSent, 0), 0);
  book.Take(Told(Kind::kReply, 0, 20), 0);
  book.Take(Told(Kind::kSent, 0), 1);
  book.Take(Told(Kind::kLost, 0, 0, Why::kStopped), 1);
  EXPECT_FALSE(book.TakeEnded());
  const auto stopped = book.TakeStopped();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, Status::kStopped);
  EXPECT_EQ(States(*stopped),
            (std::vector{HostState::kAnswered, HostState::kNoReply, HostState::kNotSent}));
  EXPECT_FALSE(book.TakeStopped());
}

// What a launcher tells of rounds already handed over, or of a host it
// has not, is handed on and changes nothing.
TEST(RoundBook, LateAndStrayEventsChangeNothing) {
  RoundBook book(1, 2, 0);
  book.Take(Told(Kind::kSent, 0), 0);
  book.Take(Told(Kind::kLost, 0), 0);
  ASSERT_TRUE(book.TakeEnded());
  EXPECT_EQ(book.Take(Told(Kind::kReply, 0, 5), 0).round, 0u);
  book.Take(Told(Kind::kReply, 1, 5), 7);
  EXPECT_FALSE(book.TakeEnded());
  EXPECT_EQ(book.Begun(), 1u);
}

}  // namespace
}  // namespace varnel::caller
