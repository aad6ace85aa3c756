#include "ping/probe_schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace varnel {
namespace {

struct Sent {
  std::uint64_t atUs;
  std::size_t host;
  std::uint32_t probe;
  std::uint64_t timeoutUs;
  friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& sent, std::ostream* os) {
  *os << "{" << sent.atUs << " host " << sent.host << " probe " << sent.probe << " timeout "
      << sent.timeoutUs << "}";
}

// Runs a schedule on a fake clock to its end: each send when it is due
// (plus `lateUs` for the send at `lateAt`), each request ended by its
// time-out unless `answered` names it (host, probe) as answered at once.
std::vector<Sent> Drive(std::size_t hosts, std::uint64_t timeoutUs,
                        const ScheduleSettings& settings,
                        std::map<std::pair<std::size_t, std::uint32_t>, bool> answered = {},
                        std::size_t lateAt = SIZE_MAX, std::uint64_t lateUs = 0) {
  ProbeSchedule schedule(hosts, timeoutUs, settings, 1'000'000);
  std::vector<Sent> sent;
  std::multimap<std::uint64_t, ScheduledProbe> ending;
  std::uint64_t now = 1'000'000;
  while (!schedule.Finished() || !ending.empty()) {
    const auto due = schedule.NextDueUs();
    if (!ending.empty() && (!due || ending.begin()->first <= *due)) {
      now = std::max(now, ending.begin()->first);
      const ScheduledProbe ended = ending.begin()->second;
      ending.erase(ending.begin());
      schedule.Ended(ended.host, ended.probe, answered.contains({ended.host, ended.probe}));
      continue;
    }
    if (!due) break;
    now = std::max(now, *due) + (sent.size() == lateAt ? lateUs : 0);
    const ScheduledProbe probe = schedule.Take(now);
    sent.push_back({now, probe.host, probe.probe, probe.timeoutUs});
    const bool atOnce = answered.contains({probe.host, probe.probe});
    ending.emplace(atOnce ? now : now + probe.timeoutUs, probe);
    if (sent.size() > 1000) break;
  }
  return sent;
}

TEST(ProbeSchedule, SendsAsPlanned) {
  struct Case {
    std::string name;
    std::size_t hosts;
    ScheduleSettings settings;
    std::vector<Sent> expected;
  };
  const std::vector<Case> cases = {
      {"one round at the launcher's pace",
       3,
       {},
       {{1'000'000, 0, 0, 500'000}, {1'010'000, 1, 0, 500'000}, {1'020'000, 2, 0, 500'000}}},
      {"rounds a period apart, each host on its own plan",
       2,
       {.intervalUs = 1'000, .rounds = 3, .periodUs = 100'000},
       {{1'000'000, 0, 0, 500'000},
        {1'001'000, 1, 0, 500'000},
        {1'100'000, 0, 1, 500'000},
        {1'101'000, 1, 1, 500'000},
        {1'200'000, 0, 2, 500'000},
        {1'201'000, 1, 2, 500'000}}},
      {"a period shorter than a round's sends stretches to them",
       3,
       {.intervalUs = 25'000, .rounds = 2, .periodUs = 10'000},
       {{1'000'000, 0, 0, 500'000},
        {1'025'000, 1, 0, 500'000},
        {1'050'000, 2, 0, 500'000},
        {1'075'000, 0, 1, 500'000},
        {1'100'000, 1, 1, 500'000},
        {1'125'000, 2, 1, 500'000}}},
      {"a lane keeps its own slots from its first",
       2,
       {.intervalUs = 40'000, .firstUs = 1'030'000},
       {{1'030'000, 0, 0, 500'000}, {1'070'000, 1, 0, 500'000}}},
      {"a retry goes at its time, off the grid, as fping sends it",
       2,
       {.retries = 1},
       {{1'000'000, 0, 0, 15'000},
        {1'010'000, 1, 0, 15'000},
        {1'015'000, 0, 1, 15'000},
        {1'025'000, 1, 1, 15'000}}},
      {"retries on the back-off, each once the try before timed out",
       1,
       {.retries = 2, .backoffPermille = 1500},
       {{1'000'000, 0, 0, 500'000}, {1'500'000, 0, 1, 750'000}, {2'250'000, 0, 2, 1'125'000}}},
  };
  for (const Case& c : cases) {
    const std::uint64_t timeoutUs = c.expected.front().timeoutUs;
    EXPECT_EQ(Drive(c.hosts, timeoutUs, c.settings), c.expected) << c.name;
  }
}

TEST(ProbeSchedule, AnAnsweredTryEndsTheHostsRetries) {
  const ScheduleSettings settings{.retries = 3, .backoffPermille = 1000};
  const auto sent = Drive(2, 100'000, settings, {{{0, 0}, true}, {{1, 1}, true}});
  const std::vector<Sent> expected = {
      {1'000'000, 0, 0, 100'000}, {1'010'000, 1, 0, 100'000}, {1'110'000, 1, 1, 100'000}};
  EXPECT_EQ(sent, expected);
}

// A send that the system refused is not retried; the host's later rounds
// still go, each refused or not on its own.
TEST(ProbeSchedule, ARefusedSendIsNotRetried) {
  for (const std::uint64_t rounds : {1u, 2u}) {
    SCOPED_TRACE(rounds);
    ProbeSchedule schedule(1, 100'000, {.rounds = rounds, .periodUs = 50'000, .retries = 2},
                           1'000'000);
    std::vector<std::uint32_t> probes;
    while (const auto due = schedule.NextDueUs()) {
      const ScheduledProbe probe = schedule.Take(*due);
      probes.push_back(probe.probe);
      schedule.Refused(probe.host, probe.probe);
    }
    EXPECT_TRUE(schedule.Finished());
    EXPECT_EQ(probes.size(), rounds);
  }
}

// The second send comes 13 ms late: a launcher alone moves its plan by
// that much; a lane moves on to the next slot of the grid it shares. Either
// way the next send keeps a whole interval from the late one.
TEST(ProbeSchedule, ALateSendMovesTheRestOn) {
  const struct {
    const char* name;
    ScheduleSettings settings;
    std::vector<std::uint64_t> at;
  } cases[] = {
      {"alone", {.intervalUs = 10'000}, {1'000'000, 1'023'000, 1'033'000, 1'043'000}},
      {"a lane",
       {.intervalUs = 10'000, .firstUs = 1'000'000},
       {1'000'000, 1'023'000, 1'040'000, 1'050'000}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> at;
    for (const Sent& sent : Drive(4, 1'000, c.settings, {}, 1, 13'000)) at.push_back(sent.atUs);
    EXPECT_EQ(at, c.at) << c.name;
  }
}

// Sends held back by a late one go in the order they were due: a host's
// next round never overtakes another host's request of the round before.
TEST(ProbeSchedule, HeldBackSendsGoInTheOrderTheyWereDue) {
  const ScheduleSettings lane{
      .intervalUs = 10'000, .rounds = 2, .periodUs = 30'000, .firstUs = 1'000'000};
  std::vector<std::pair<std::size_t, std::uint32_t>> order;
  for (const Sent& sent : Drive(3, 1'000, lane, {}, 1, 40'000)) {
    order.emplace_back(sent.host, sent.probe);
  }
  const std::vector<std::pair<std::size_t, std::uint32_t>> expected = {{0, 0}, {1, 0}, {2, 0},
                                                                       {0, 1}, {1, 1}, {2, 1}};
  EXPECT_EQ(order, expected);
}

TEST(ProbeSchedule, WithoutRoundsItNeverFinishes) {
  ProbeSchedule schedule(2, 1'000, {.intervalUs = 1'000, .rounds = 0, .periodUs = 5'000}, 0);
  for (std::uint32_t k = 0; k < 1000; ++k) {
    const ScheduledProbe probe = schedule.Take(*schedule.NextDueUs());
    EXPECT_EQ(probe.host, k % 2);
    EXPECT_EQ(probe.probe, k / 2);
  }
  EXPECT_FALSE(schedule.Finished());
  EXPECT_EQ(schedule.NextDueUs(), 500u * 5'000u);
}

}  // namespace
}  // namespace varnel
