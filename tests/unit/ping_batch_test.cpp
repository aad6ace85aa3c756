#include "ping/ping_batch.h"

#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_platform.h"
#include "platform/icmp.h"

namespace varnel {
namespace {

using platform::Ipv4Address;

constexpr char kPayload[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

// Targets 10.0.0.1 to 10.0.0.n, each resolvable, before the batch runs.
class PingBatchTest : public ::testing::Test {
 protected:
  fake::Platform& fake = fake::Reset();

  std::vector<PingInfo*> Targets(int n) {
    std::vector<PingInfo*> pingList;
    for (int i = 1; i <= n; ++i) {
      const std::string host = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
      fake.hosts[host] = Address(i);
      owned_.push_back(std::make_unique<PingInfo>(std::u16string(host.begin(), host.end())));
      pingList.push_back(owned_.back().get());
    }
    fake.calls.clear();
    return pingList;
  }

  static Ipv4Address Address(int i) {
    return {10, 0, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)};
  }

  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& call : fake.calls) {
      if (call.starts_with(prefix)) found.push_back(call);
    }
    return found;
  }

 private:
  std::vector<std::unique_ptr<PingInfo>> owned_;
};

TEST_F(PingBatchTest, EmptyListDoesNothing) {
  EXPECT_EQ(PingBatch({}, 1000), 0);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(fake.standardError.empty());
}

TEST_F(PingBatchTest, SendsPausesWaitsOnceThenReads) {
  const auto pingList = Targets(3);
  fake.echoes[Address(2)].reply = 0;
  EXPECT_EQ(PingBatch(pingList, 1000), 0);
  const std::string send = std::string(" ") + kPayload + " 284 1000";
  EXPECT_EQ(fake.calls, (std::vector<std::string>{
                            "open icmp", "send 10.0.0.1" + send, "pause 10", "send 10.0.0.2" + send,
                            "pause 10", "send 10.0.0.3" + send, "pause 10", "wait 3 1000",
                            "read reply", "read reply", "read reply", "close icmp"}));
  EXPECT_EQ(pingList[0]->roundTripTime, 7u);
  EXPECT_EQ(pingList[1]->roundTripTime, 0u);
  EXPECT_EQ(pingList[2]->roundTripTime, 7u);
  EXPECT_TRUE(fake.standardError.empty());
}

TEST_F(PingBatchTest, OnlyAnAnsweredRequestGivesATime) {
  struct Case {
    const char* name;
    bool doneAtOnce, completes;
    std::optional<std::uint32_t> reply;
    std::uint32_t roundTripTime;
  } const cases[] = {
      {"answered", false, true, 12, 12},
      {"answered within the send", true, true, 0, 0},
      {"not answered", false, true, std::nullopt, kNoReply},
      {"still under way", false, false, 12, kNoReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = fake::Platform{};
    const auto pingList = Targets(1);
    auto& echo = fake.echoes[Address(1)];
    echo.doneAtOnce = c.doneAtOnce;
    echo.completes = c.completes;
    echo.reply = c.reply;
    EXPECT_EQ(PingBatch(pingList, 1000), 0);
    EXPECT_EQ(pingList[0]->roundTripTime, c.roundTripTime);
    EXPECT_EQ(Calls("read reply").size(), c.completes ? 1u : 0u);
  }
}

// A request still under way when the wait gives up may yet complete: the
// ICMP handle then stays open, so that the service never completes a
// request on a closed handle.
TEST_F(PingBatchTest, HandleStaysOpenWhileARequestIsUnderWay) {
  for (const bool completes : {true, false}) {
    SCOPED_TRACE(completes);
    fake = fake::Platform{};
    const auto pingList = Targets(3);
    fake.echoes[Address(2)].completes = completes;
    EXPECT_EQ(PingBatch(pingList, 1000), 0);
    EXPECT_EQ(Calls("close icmp").size(), completes ? 1u : 0u);
    EXPECT_EQ(pingList[2]->roundTripTime, 7u);
  }
}

TEST_F(PingBatchTest, FailedOpenSaysWhyAndChangesNoTarget) {
  const auto pingList = Targets(2);
  fake.icmpOpenError = 5;
  fake.systemMessages = {{5, u"Access is denied.\r\n"}};
  EXPECT_EQ(PingBatch(pingList, 1000), -1);
  EXPECT_EQ(fake.standardError,
            u"PingBatch: pfnIcmpCreateFile failed with Access is denied.\r\n\n");
  EXPECT_EQ(fake.calls, std::vector<std::string>{"open icmp"});
  EXPECT_EQ(pingList[0]->roundTripTime, kNoReply);
}

// What the caller asked of the wire reaches the service before the first
// send: the data's size and content, and the settings of the requests.
TEST_F(PingBatchTest, RequestsGoOutAsTheWireSettingsSay) {
  struct Case {
    const char* name;
    WireSettings wire;
    std::string data;      // what each request carries
    std::string settings;  // what the service was told; empty: nothing
  } const cases[] = {
      {"none", {}, kPayload, ""},
      {"the pattern cut short", {.size = 5}, "ABCDE", ""},
      {"the pattern repeated", {.size = 40}, std::string(kPayload) + "ABCDEFGH", ""},
      {"no data", {.size = 0}, "", ""},
      {"all of the IP settings",
       {.tos = 16, .ttl = 3, .dontFragment = true, .source = "10.9.9.9", .device = "veth1"},
       kPayload,
       "options ttl=3 tos=16 df source=10.9.9.9 device=veth1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pingList = Targets(1);
    fake.hosts["10.9.9.9"] = {10, 9, 9, 9};
    EXPECT_EQ(PingBatch(pingList, 1000, c.wire), 0);
    const auto sends = Calls("send ");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_TRUE(sends[0].starts_with("send 10.0.0.1 " + c.data + " ")) << sends[0];
    const auto told = Calls("options");
    EXPECT_EQ(told, c.settings.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{c.settings});
  }
}

// Random data differs from run to run, and is not the pattern.
TEST_F(PingBatchTest, RandomDataIsNotThePattern) {
  const WireSettings random{.size = 64, .randomData = true};
  std::vector<std::string> sent;
  for (int run = 0; run < 2; ++run) {
    const auto pingList = Targets(1);
    fake.clockUs += 1234;
    ASSERT_EQ(PingBatch(pingList, 1000, random), 0);
    sent.push_back(Calls("send ").at(0));
  }
  EXPECT_NE(sent[0], sent[1]);
  EXPECT_EQ(sent[0].find("ABCDEFGH"), std::string::npos);
}

// A setting that the system refuses, or a source that is no address, ends
// the batch before anything is sent, saying why.
TEST_F(PingBatchTest, ARefusedSettingSendsNothing) {
  fake.systemMessages = {{99, u"Cannot assign requested address"}};
  struct Case {
    WireSettings wire;
    std::optional<platform::OptionRefusal> refused;
    std::u16string said;
  } const cases[] = {
      {{.source = "10.9.9.9"},
       platform::OptionRefusal{"source", 99},
       u"PingBatch: SetEchoOptions(source) failed with Cannot assign requested address\n"},
      {{.source = "nowhere.invalid"},
       std::nullopt,
       u"PingBatch: source nowhere.invalid is no address of this system\n"},
  };
  for (const auto& c : cases) {
    const auto pingList = Targets(2);
    fake.hosts["10.9.9.9"] = {10, 9, 9, 9};
    fake.refusedOption = c.refused;
    fake.standardError.clear();
    EXPECT_EQ(PingBatch(pingList, 1000, c.wire), -1);
    EXPECT_EQ(fake.standardError, c.said);
    EXPECT_TRUE(Calls("send ").empty());
    EXPECT_EQ(Calls("close icmp").size(), 1u);
    EXPECT_EQ(pingList[0]->roundTripTime, kNoReply);
  }
}

TEST_F(PingBatchTest, FailedSendSaysWhyAndTheBatchGoesOn) {
  const auto pingList = Targets(3);
  fake.echoes[Address(2)].sendError = 1231;
  fake.echoes[Address(3)].sendError = 99999;
  fake.systemMessages = {{1231, u"The network location cannot be reached.\r\n"}};
  EXPECT_EQ(PingBatch(pingList, platform::kWaitForever), 0);
  EXPECT_EQ(fake.standardError,
            u"PingBatch: IcmpSendEcho2 failed with The network location cannot be reached.\r\n\n"
            u"PingBatch: IcmpSendEcho2 failed with UNKNOWN_ERROR\n");
  EXPECT_EQ(Calls("send").size(), 3u);
  EXPECT_EQ(Calls("pause").size(), 3u);
  // The failed sends can never complete: they are not waited for, so an
  // unbounded wait still ends.
  EXPECT_EQ(Calls("wait"), std::vector<std::string>{"wait 1 4294967295"});
  EXPECT_EQ(pingList[0]->roundTripTime, 7u);
  EXPECT_EQ(pingList[1]->roundTripTime, kNoReply);
  EXPECT_EQ(pingList[2]->roundTripTime, kNoReply);
}

TEST_F(PingBatchTest, TargetWithoutEventIsNeitherSentNorWaitedFor) {
  fake.eventsCreate = false;
  const auto pingList = Targets(1);
  EXPECT_EQ(PingBatch(pingList, platform::kWaitForever), 0);
  EXPECT_TRUE(Calls("send").empty());
  EXPECT_TRUE(Calls("wait").empty());
  EXPECT_EQ(pingList[0]->roundTripTime, kNoReply);
}

// A send that comes late (the process was not run in time) moves the
// schedule: the sends after it keep the spacing rather than catching up.
TEST_F(PingBatchTest, ALateSendMovesTheScheduleRatherThanBunchingTheRest) {
  const auto pingList = Targets(4);
  fake.pauseLateUs[0] = 35'000;
  EXPECT_EQ(PingBatch(pingList, 1000), 0);
  ASSERT_EQ(fake.sentAtUs.size(), 4u);
  const auto& at = fake.sentAtUs;
  EXPECT_EQ(at[1] - at[0], 45'000u);
  EXPECT_EQ(at[2] - at[1], 10'000u);
  EXPECT_EQ(at[3] - at[2], 10'000u);
}

// Asked to end early, the batch sends no further request and hands over
// the replies it has: the caller is being stopped and wants what is known.
TEST_F(PingBatchTest, AStopRequestEndsTheSendsAndKeepsTheRepliesSoFar) {
  const auto pingList = Targets(4);
  fake.stopAfterSends = 2;
  EXPECT_EQ(PingBatch(pingList, 1000), 0);
  EXPECT_EQ(Calls("send").size(), 2u);
  EXPECT_EQ(pingList[0]->roundTripTime, 7u);
  EXPECT_EQ(pingList[1]->roundTripTime, 7u);
  EXPECT_EQ(pingList[2]->roundTripTime, kNoReply);
  EXPECT_EQ(pingList[3]->roundTripTime, kNoReply);
  EXPECT_TRUE(fake.standardError.empty());
}

// The platform's wait takes at most 64 events: larger batches wait group by
// group, all against the deadline of one time-out.
TEST_F(PingBatchTest, WaitsInGroupsOfAtMost64AgainstOneDeadline) {
  struct Case {
    int targets;
    int silent;  // a target whose request never completes
    std::vector<std::string> waits;
  } const cases[] = {
      {64, 0, {"wait 64 1000"}},
      {65, 0, {"wait 64 1000", "wait 1 1000"}},
      {256, 0, {"wait 64 1000", "wait 64 1000", "wait 64 1000", "wait 64 1000"}},
      {130, 3, {"wait 64 1000", "wait 64 0", "wait 2 0"}},
      {130, 100, {"wait 64 1000", "wait 64 1000", "wait 2 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets);
    fake = fake::Platform{};
    const auto pingList = Targets(c.targets);
    fake.echoes[Address(c.silent)].completes = false;
    EXPECT_EQ(PingBatch(pingList, 1000), 0);
    EXPECT_EQ(Calls("wait"), c.waits);
    for (int i = 1; i <= c.targets; ++i) {
      EXPECT_EQ(pingList[i - 1]->roundTripTime, i == c.silent ? kNoReply : 7u) << i;
    }
  }
}

}  // namespace
}  // namespace varnel
