/*
 * Checks the bytes that BuildReport lays out for a list of targets, and the words by which caller
 * and launcher agree on extensions. The targets are built by hand with chosen times, so no ping
 * runs. The tests of extensions read messages from text and then pass the writers' output back
 * through the readers.
 */
#include "ping/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fakes/fake_platform.h"

namespace varnel {
namespace {

TEST(BuildReport, LittleEndianSlotsAndNoReplyBeyondTheTargets) {
  fake::Reset();
  std::vector<std::unique_ptr<PingInfo>> targets;
  std::vector<PingInfo*> pingList;
  for (std::uint32_t rtt : {0x01020304u, 0u, kNoReply}) {
    targets.push_back(std::make_unique<PingInfo>(u""));
    targets.back()->roundTripTime = rtt;
    pingList.push_back(targets.back().get());
  }
  const auto message = BuildReport(pingList);
  // 0x01020304 goes out as 4, 3, 2, 1. Three targets fill the first 12 bytes, and the slots after
  // them must all read as kNoReply.
  const std::uint8_t head[] = {4, 3, 2, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), message.begin()));
  EXPECT_TRUE(std::all_of(message.begin() + 12, message.end(), [](auto b) { return b == 0xFF; }));
}

// A time beyond what a slot of microseconds holds reads as the longest it
// holds, never as kNoReply or kFamilyNotPinged.
TEST(BuildReport, MicrosecondsStopShortOfTheMarks) {
  fake::Reset();
  std::vector<std::unique_ptr<PingInfo>> targets;
  std::vector<PingInfo*> pingList;
  // The first value has the same bits as kNoReply, and 1 << 40 would become 0 if it were merely
  // cut to 32 bits.
  for (std::uint64_t us : {0xFFFFFFFFull, 0xFFFFFFFEull, 1ull << 40}) {
    targets.push_back(std::make_unique<PingInfo>(u""));
    targets.back()->roundTripUs = us;
    // A new target holds kNoReply here, so it needs a real time to count as answered.
    targets.back()->roundTripTime = static_cast<std::uint32_t>(us / 1000);
    pingList.push_back(targets.back().get());
  }
  Extensions micro;
  micro.microseconds = true;
  EXPECT_EQ(DecodeReport(BuildReport(pingList, micro), 3),
            (std::vector<std::uint32_t>{kLongestSlotTime, kLongestSlotTime, kLongestSlotTime}));
}

TEST(Extensions, TheLaunchersMessageSaysWhatItTook) {
  struct Case {
    std::string message;
    std::optional<std::pair<bool, bool>> took;  // microseconds, IPv6
    // A resolution that is missing, zero or not a number falls back to 1000 us. TAKEN must stand
    // as a word of its own, so TAKENus is no answer at all.
    std::uint32_t resolutionUs = 1000;
  } const cases[] = {
      {"TAKEN us ipv6 resolution=1", std::pair(true, true), 1},
      {"TAKEN ipv6 resolution=1000", std::pair(false, true), 1000},
      {"TAKEN", std::pair(false, false)},
      {"TAKEN us resolution=0", std::pair(true, false), 1000},
      {"TAKEN us resolution=x", std::pair(true, false), 1000},
      {"TAKENus", std::nullopt},
      {"SENT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto taken = ReadTakenMessage(c.message);
    ASSERT_EQ(taken.has_value(), c.took.has_value());
    if (!taken) continue;
    EXPECT_EQ(taken->microseconds, c.took->first);
    EXPECT_EQ(taken->ipv6, c.took->second);
    EXPECT_EQ(taken->resolutionUs, c.resolutionUs);
  }
  Extensions both;
  both.microseconds = both.ipv6 = true;
  EXPECT_EQ(ReadTakenMessage(TakenMessage(both, 1000))->resolutionUs, 1000u);
  EXPECT_EQ(ReadExtensions(ExtensionWords(both)).ipv6, true);
}

}  // namespace
}  // namespace varnel
