#include "ping/ping_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_platform.h"
#include "ping/extensions.h"
#include "ping/report_format.h"
#include "text/utf.h"

namespace varnel {
namespace {

// Decodes just enough slots to reach k and takes the last; at() throws if the decoder gave fewer,
// which fails the test.
std::uint32_t Slot(const std::vector<std::uint8_t>& message, std::size_t k) {
  return DecodeReport(message, k + 1).at(k);
}

// The bar after each host ends its field; without it the last host would not count.
std::u16string Hosts(int n) {
  std::u16string hosts;
  for (int i = 0; i < n; ++i) hosts += u"127.0.0.1|";
  return hosts;
}

class RunPingModeTest : public ::testing::Test {
 protected:
  fake::Platform& fake = fake::Reset();
  void SetUp() override {
    fake.hosts = {{"127.0.0.1", {127, 0, 0, 1}}, {"127.0.0.2", {127, 0, 0, 2}}};
    // A time other than the fake's usual 7 shows which host filled which slot.
    fake.echoes[{127, 0, 0, 2}].reply = 3;
    // An unresolved host is sent to 0.0.0.0, which the system refuses.
    fake.echoes[{0, 0, 0, 0}].sendError = 1214;
  }
};

// Every host is resolved before the ICMP handle opens, and the pipe opens only after the replies
// are read. The single write is 1024 bytes, 256 slots of 4, although only two hosts were given.
TEST_F(RunPingModeTest, ResolvesPingsThenReportsThroughThePipe) {
  EXPECT_EQ(RunPingMode(u"ICMP|1000|\\\\.\\pipe\\p|127.0.0.1|127.0.0.2|"), 0);
  const std::string send = " ABCDEFGHIJKLMNOPQRSTUVWXYZ123456 284 1000";
  EXPECT_EQ(fake.calls, (std::vector<std::string>{
                            "start sockets", "resolve 127.0.0.1", "resolve 127.0.0.2", "open icmp",
                            "send 127.0.0.1" + send, "pause 10", "send 127.0.0.2" + send,
                            "pause 10", "wait 2 1000", "read reply", "read reply", "close icmp",
                            "open pipe \\\\.\\pipe\\p", "message mode", "write 1024", "flush"}));
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(Slot(fake.messages[0], 0), 7u);
  EXPECT_EQ(Slot(fake.messages[0], 1), 3u);
  for (std::size_t k = 2; k < 256; ++k) EXPECT_EQ(Slot(fake.messages[0], k), 0xFFFFFFFFu) << k;
}

// Unless asked, the launcher is the original one: the same calls and one
// report of whole milliseconds, cut down, byte for byte what the same
// replies always gave; IPv6 is never looked up. Asked, it says first what it
// took, and reports microseconds, a host of a family that the system does
// not ping saying so.
TEST_F(RunPingModeTest, ReportsAsTheCallerAsked) {
  fake.echoes[{127, 0, 0, 1}].replyUs = 48;
  fake.echoes[{127, 0, 0, 2}].replyUs = 40'999;
  platform::IpAddress v6;
  v6.family = platform::Family::kIpv6;
  v6.bytes[15] = 1;
  fake.anyFamilyHosts = {{"::1", v6}};
  fake.ipv6Pinged = false;
  const std::u16string cmdLine = u"ICMP|1000|p|127.0.0.1|127.0.0.2|::1|silent|";
  fake.echoes[{0, 0, 0, 0}].sendError = 1214;
  struct Case {
    std::optional<std::string> asked;
    std::optional<std::string> said;
    std::vector<std::uint32_t> slots;
  } const cases[] = {
      {std::nullopt, std::nullopt, {0, 40, kNoReply, kNoReply}},
      {"", std::nullopt, {0, 40, kNoReply, kNoReply}},
      {"us ipv6", "TAKEN us ipv6 resolution=1", {48, 40'999, kFamilyNotPinged, kNoReply}},
      {"us", "TAKEN us resolution=1", {48, 40'999, kNoReply, kNoReply}},
      {"handover us", "TAKEN us handover resolution=1", {48, 40'999, kNoReply, kNoReply}},
      {"stop=12 us", "TAKEN us stop=12 resolution=1", {48, 40'999, kNoReply, kNoReply}},
      {"ipv6", "TAKEN ipv6 resolution=1", {0, 40, kFamilyNotPinged, kNoReply}},
      {"colour=blue", "TAKEN resolution=1", {0, 40, kNoReply, kNoReply}},
      {"ttl=9 size=0 df", "TAKEN size=0 ttl=9 df resolution=1", {0, 40, kNoReply, kNoReply}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.value_or("(not set)"));
    fake.messages.clear();
    fake.calls.clear();
    fake.environment.clear();
    if (c.asked) fake.environment[std::string(kExtensionsVariable)] = *c.asked;
    EXPECT_EQ(RunPingMode(cmdLine), 0);
    ASSERT_EQ(fake.messages.size(), c.said ? 2u : 1u);
    if (c.said) {
      EXPECT_EQ(std::string(fake.messages[0].begin(), fake.messages[0].end()), *c.said);
    }
    const ReportMessage expected = EncodeReport(c.slots);
    EXPECT_EQ(fake.messages.back(), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    const bool anyFamily = std::ranges::count(fake.calls, "resolve any ::1") == 1;
    EXPECT_EQ(anyFamily, c.asked && c.asked->find("ipv6") != std::string::npos);
  }
}

// Asked for events, the launcher opens its pipe before it sends, says what
// it took, then each request's send and end as they come (a reply read
// while later requests are still to go, an ICMP error, a host that did not
// resolve, a silent one), and ends with the same report as without. A send
// rides with the end that follows it, in one message; the silent host's
// send is told before the long wait for its time-out.
TEST_F(RunPingModeTest, EventsComeBeforeTheReportAsTheyHappen) {
  fake.echoes[{127, 0, 0, 1}].replyUs = 48;
  fake.echoes[{127, 0, 0, 2}].icmpError = std::pair(3, 1);
  fake.echoes[{127, 0, 0, 2}].errorFrom = platform::Ipv4Address{10, 9, 0, 1};
  fake.hosts["127.0.0.3"] = {127, 0, 0, 3};
  fake.echoes[{127, 0, 0, 3}].completes = false;
  fake.environment[std::string(kExtensionsVariable)] = "us events";
  EXPECT_EQ(RunPingMode(u"ICMP|1000|p|127.0.0.1|127.0.0.2|silent|127.0.0.3|"), 0);
  std::vector<std::string> said;
  for (const auto& message : fake.messages) said.emplace_back(message.begin(), message.end());
  ASSERT_EQ(said.size(), 7u);
  EXPECT_EQ(said[0], "TAKEN us events resolution=1");
  const std::vector<std::string> events(said.begin() + 1, said.end() - 1);
  // The fake's clock: a send every 10 ms from 1 s; the silent request, which
  // this service never ends, given up 200 ms past its time-out.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "EVENT1 sent 0 0 1000000\nEVENT1 reply 0 0 1000000 48 32 64 - 127.0.0.1",
                        "EVENT1 sent 1 0 1010000\nEVENT1 error 1 0 1010000 3 1 10.9.0.1",
                        "EVENT1 sent 2 0 1020000\nEVENT1 lost 2 0 1020000 refused",
                        "EVENT1 sent 3 0 1030000",
                        "EVENT1 lost 3 0 2230000 time-out",
                    }));
  const ReportMessage expected = EncodeReport({{48, kNoReply, kNoReply, kNoReply}});
  EXPECT_EQ(fake.messages.back(), std::vector<std::uint8_t>(expected.begin(), expected.end()));
  const auto opened = std::ranges::find(fake.calls, "open pipe p");
  const auto firstSend = std::ranges::find_if(
      fake.calls, [](const std::string& call) { return call.starts_with("send "); });
  EXPECT_LT(opened, firstSend);
}

// Settings that the system refuses: the caller still gets its report, every
// host unanswered, and the run fails.
TEST_F(RunPingModeTest, RefusedSettingsFailTheRunAfterTheReport) {
  fake.environment[std::string(kExtensionsVariable)] = "us ttl=9";
  fake.refusedOption = platform::OptionRefusal{"ttl", 22};
  // A refused setting makes the status -1 even though the report was delivered, whereas a failed
  // open of the ICMP handle still ends with 0.
  EXPECT_EQ(RunPingMode(u"ICMP|1000|p|127.0.0.1|"), -1);
  ASSERT_EQ(fake.messages.size(), 2u);
  EXPECT_EQ(Slot(fake.messages[1], 0), kNoReply);
  EXPECT_TRUE(fake.standardError.starts_with(u"PingBatch: SetEchoOptions(ttl) failed with "));
}

TEST_F(RunPingModeTest, RefusesTooFewOrTooManyHostsBeforeDoingAnything) {
  // The third line names a host but lacks its closing bar, so it counts as having none. 257 hosts
  // are one more than the report has slots.
  const std::u16string cases[] = {u"ICMP|", u"ICMP|1000|p|", u"ICMP|1000|p|127.0.0.1",
                                  u"ICMP|1000|p", u"ICMP|1000|p|" + Hosts(257)};
  for (const std::u16string& cmdLine : cases) {
    SCOPED_TRACE(Utf16ToUtf8(cmdLine.substr(0, 40)));
    fake.calls.clear();
    EXPECT_EQ(RunPingMode(cmdLine), -1);
    // No pipe is opened either, so a refused command line shows only in the exit status.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"start sockets"});
  }
}

TEST_F(RunPingModeTest, SlotsFollowTheHostFields) {
  struct Case {
    std::u16string hosts;
    std::vector<std::uint32_t> slots;
  } const cases[] = {
      {u"127.0.0.2|127.0.0.2|", {3, 3, 0xFFFFFFFF}},
      {u"127.0.0.1||127.0.0.2|", {7, 0xFFFFFFFF, 3, 0xFFFFFFFF}},
      {u"unknown|127.0.0.2|", {0xFFFFFFFF, 3, 0xFFFFFFFF}},
      {u"127.0.0.2|127.0.0.1", {3, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.hosts));
    fake.messages.clear();
    EXPECT_EQ(RunPingMode(u"ICMP|100|p|" + c.hosts), 0);
    ASSERT_EQ(fake.messages.size(), 1u);
    for (std::size_t k = 0; k < c.slots.size(); ++k)
      EXPECT_EQ(Slot(fake.messages[0], k), c.slots[k]);
  }
}

TEST_F(RunPingModeTest, FillsEverySlotFor256Hosts) {
  EXPECT_EQ(RunPingMode(u"ICMP|100|p|" + Hosts(256)), 0);
  ASSERT_EQ(fake.messages.size(), 1u);
  for (std::size_t k = 0; k < 256; ++k) EXPECT_EQ(Slot(fake.messages[0], k), 7u) << k;
}

// Parsing skips a leading space and plus sign and stops at the first character that is no digit,
// so " +20x" gives 20. -1 is passed on as the same 32 bits, 4294967295.
TEST_F(RunPingModeTest, PassesTheTimeoutBitsUnchanged) {
  struct Case {
    std::u16string timeout;
    std::string sent;
  } const cases[] = {{u"", "500"}, {u" +20x", "20"}, {u"-1", "4294967295"}, {u"0", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.timeout));
    fake.calls.clear();
    RunPingMode(u"ICMP|" + c.timeout + u"|p|127.0.0.1|");
    const auto send =
        std::ranges::find_if(fake.calls, [](auto& s) { return s.starts_with("send"); });
    ASSERT_NE(send, fake.calls.end());
    EXPECT_TRUE(send->ends_with(" 284 " + c.sent)) << *send;
  }
}

TEST_F(RunPingModeTest, ReportsEvenWhenTheBatchFails) {
  fake.icmpOpenError = 5;
  EXPECT_EQ(RunPingMode(u"ICMP|100|p|127.0.0.1|127.0.0.2|"), 0);
  ASSERT_EQ(fake.messages.size(), 1u);
  // kNoReply is 0xFFFFFFFF, so a report without any answer is 0xFF in every byte.
  EXPECT_TRUE(std::ranges::all_of(fake.messages[0], [](auto b) { return b == 0xFF; }));
}

// Success needs a pipe that opens, accepts message mode and takes the whole report: 1000 of 1024
// bytes is a failure even when the write itself succeeds. The fake records a message for failed
// and short writes too, hence written is 1 there.
TEST_F(RunPingModeTest, PipeFailuresEndWithMinusOne) {
  struct Case {
    const char* name;
    bool pipeOpens, messageMode, writeSucceeds;
    std::optional<std::uint32_t> bytesWritten;
    int status;
    std::size_t written;
  } const cases[] = {
      {"no pipe", false, true, true, std::nullopt, -1, 0},
      {"byte pipe", true, false, true, std::nullopt, -1, 0},
      {"write fails", true, true, false, std::nullopt, -1, 1},
      {"short write", true, true, true, 1000u, -1, 1},
      {"delivered", true, true, true, std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.messages.clear();
    fake.pipeOpens = c.pipeOpens;
    fake.messageMode = c.messageMode;
    fake.writeSucceeds = c.writeSucceeds;
    fake.bytesWritten = c.bytesWritten;
    EXPECT_EQ(RunPingMode(u"ICMP|100|p|127.0.0.1|"), c.status);
    EXPECT_EQ(fake.messages.size(), c.written);
  }
}

}  // namespace
}  // namespace varnel
