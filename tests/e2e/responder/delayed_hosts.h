#pragma once

// The addresses that the test network's responder answers, each after its
// own delay (netns-run sets VARNEL_DELAYED_HOSTS to "ADDRESS:DELAY_MS ..."),
// and the check that a report holds those delays. Shared by the Linux and
// the Windows suites.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ping/report_format.h"

namespace varnel::e2e {

struct DelayedHost {
  std::string address;
  std::uint32_t delayMs;
};

// The IPv4 hosts, or with `ipv6` those of VARNEL_DELAYED_HOSTS6 (fd77::10
// and on, the same delays).
inline std::vector<DelayedHost> DelayedHosts(bool ipv6 = false) {
  const char* variable = ipv6 ? "VARNEL_DELAYED_HOSTS6" : "VARNEL_DELAYED_HOSTS";
  const char* hostList = std::getenv(variable);
  if (!hostList) {
    ADD_FAILURE() << "run by netns-run --responder, which sets " << variable;
    return {};
  }
  std::vector<DelayedHost> hosts;
  std::istringstream in(hostList);
  for (std::string host; in >> host;) {
    const std::size_t colon = host.rfind(':');
    hosts.push_back({host.substr(0, colon), std::uint32_t(std::stoul(host.substr(colon + 1)))});
  }
  return hosts;
}

// `count` targets: the delayed hosts, repeated in order.
inline std::vector<std::string> Repeated(const std::vector<DelayedHost>& delayed,
                                         std::size_t count) {
  std::vector<std::string> hosts;
  for (std::size_t k = 0; k < count; ++k) hosts.push_back(delayed[k % delayed.size()].address);
  return hosts;
}

// Slot k holds the time of target k (Repeated's order): at least its host's
// delay (less `earlyMs`, what a clock of coarser ticks can lose) and at most
// `slackMs` above it, or no reply when the delay is not within the
// time-out.
inline void ExpectOwnDelays(const std::vector<DelayedHost>& delayed,
                            const std::vector<std::uint32_t>& roundTripTimes,
                            std::uint32_t timeoutMs, std::uint32_t slackMs,
                            std::uint32_t earlyMs = 0) {
  for (std::size_t k = 0; k < roundTripTimes.size(); ++k) {
    const DelayedHost& host = delayed[k % delayed.size()];
    const std::uint32_t rtt = roundTripTimes[k];
    if (host.delayMs >= timeoutMs) {
      EXPECT_EQ(rtt, varnel::kNoReply) << k << ": " << host.address;
    } else {
      EXPECT_GE(rtt + earlyMs, host.delayMs) << k << ": " << host.address;
      EXPECT_LE(rtt, host.delayMs + slackMs) << k << ": " << host.address;
    }
  }
}

// Whether the only fault ExpectOwnDelays would find is lateness: every slot
// holds at least its host's delay (no other host's shorter time), no reply
// where one is due, and some time lies more than `slackMs` above its delay,
// as when the machine was busy elsewhere while the batch ran.
inline bool OnlyLate(const std::vector<DelayedHost>& delayed,
                     const std::vector<std::uint32_t>& roundTripTimes, std::uint32_t timeoutMs,
                     std::uint32_t slackMs, std::uint32_t earlyMs) {
  bool late = false;
  for (std::size_t k = 0; k < roundTripTimes.size(); ++k) {
    const DelayedHost& host = delayed[k % delayed.size()];
    const std::uint32_t rtt = roundTripTimes[k];
    if (host.delayMs >= timeoutMs) {
      if (rtt != varnel::kNoReply) return false;
    } else if (rtt + earlyMs < host.delayMs || rtt == varnel::kNoReply) {
      return false;
    } else {
      late = late || rtt > host.delayMs + slackMs;
    }
  }
  return late;
}

}  // namespace varnel::e2e
