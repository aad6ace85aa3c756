#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "heard_replies.h"
#include "host_stats.h"
#include "options.h"
#include "platform/resolver.h"

namespace varnel::ping_tool {

using Clock = std::chrono::steady_clock;

// A run's state: each host's probes, and what was said on standard error
// (each diagnostic once per run, not once per round).
struct Session {
  const Options& options;
  std::string launcher;
  std::FILE* out;
  std::FILE* err;
  std::vector<HostStats> stats = {};
  std::vector<bool> unresolved = {};
  // Hosts of a family that the launcher's system does not ping: nothing
  // was sent to them, so nothing counts as lost.
  std::vector<bool> notPinged = {};
  std::vector<std::string> addresses = {};  // of the hosts that resolved
  std::vector<platform::IpAddress> ips = {};
  // -m: the address that each host of the list stands for, looked up
  // before the run.
  std::vector<std::optional<platform::IpAddress>> pinned = {};
  std::vector<std::string> shown = {};  // what the output calls each host
  std::set<std::string> saidReasons = {};
  std::set<std::size_t> saidHosts = {};
  std::size_t width = 0;
  std::vector<HostStats> interval = {};  // -Q: the probes since the last report
  // -Q: the probes of rounds not yet handed over that `interval` took from
  // their events already, and the round being handed over.
  std::optional<HeardReplies> intervalHeard = {};
  std::uint64_t handing = 0;
  // -Q reports on a timer of its own, beside the run's sinks.
  std::mutex lock = {};
  Clock::time_point nextReport = {};
  bool reported = false;
  std::vector<double> stamps = {};  // -D: the last round's, by host pinged
  // -c, -C and -l: the replies of rounds not yet handed over, whose lines
  // were printed as they came, and how many rounds were handed over.
  std::optional<HeardReplies> heard = {};
  std::uint64_t handedRounds = 0;
  std::vector<bool> saidAlive = {};   // the default form: "is alive" printed as it came
  std::vector<bool> heardAlive = {};  // the default form: a reply came, in any round
  std::uint64_t otherIcmp = 0;        // ICMP errors about the run's requests
  // Sends that the system refused, as their events came: by host and round
  // (-c, -C and -l print no line for them, as fping prints none), and the
  // hosts in the order refused, whose reasons the launcher gives in the
  // same order.
  std::set<std::pair<std::size_t, std::uint64_t>> refused = {};
  std::vector<std::size_t> refusedInOrder = {};
  std::uint64_t refusedSends = 0;  // -s: each counts as sent, none as a timeout
  // Called as fping, the launcher may not mark the requests (-k): the run
  // goes again unmarked, as fping goes on.
  bool markNotPermitted = false;
};

// A host as the output names it: as given, or with -A by the address
// pinged.
const std::string& Name(const Session& run, std::size_t host);

// The hosts that resolved, and of them those that have not answered yet.
std::vector<std::size_t> Resolved(const Session& run, bool unansweredOnly);

// -o: each probe lost counts the period, as fping counts the outage.
std::optional<double> OutagePeriodMs(const Options& options);

}  // namespace varnel::ping_tool
