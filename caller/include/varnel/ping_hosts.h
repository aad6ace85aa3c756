#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "varnel/ping_call.h"

// Pings hosts a number of times each and sums up what came: the call that
// a monitoring program makes. Since 0.5.0.
namespace varnel::caller {

// What PingHosts() does; every field has the default that suits a first
// try.
struct PingRequest {
  // Probes per host, from 1.
  std::uint64_t count = 1;
  // From one probe of a host to its next (as fping's -p): from 0 to 100
  // years, stretched where the hosts' sends take longer (hosts × interval).
  std::chrono::microseconds period{1'000'000};
  // How long each probe waits for its reply, from its own send: 0 or more.
  std::int32_t timeoutMs = 1000;
  // Between any two sends of the call, as Ping()'s `interval`.
  std::chrono::milliseconds interval = kLauncherInterval;
  // Which addresses are pinged: by default, as fping chooses, a literal of
  // either family as written and a name at the first address the resolver
  // gives.
  AddressFamily family = AddressFamily::kAny;
  WireSettings wire{};
  // The call returns by then, as Ping()'s `limit`.
  std::optional<std::chrono::milliseconds> limit{};
  LauncherErrors errors = LauncherErrors::kPassThrough;
  // Each request's events as they come, on the calling thread (a slow
  // sink never moves a send); it may ask `stop`'s source to stop.
  EventSink events{};
  // A stop for this call alone, asked from any thread.
  std::stop_token stop{};
};

// Pings each of `hosts` (any number, as Ping() takes them) `count` times
// through the launcher at `launcher`, and returns one result for them all,
// with the hosts in the order given, one listed twice twice:
// - statistics: each host's sent, received, loss, min/avg/max and jitter,
//   as varnel-ping prints them for the same probes; probes: each probe's
//   time in the order sent;
// - hostStates: kAnswered once any probe was answered; for a host that no
//   probe of answered, kUnreachable or kTimeExceeded where an ICMP error
//   came about any (the last in icmpErrors; routers bound how many they
//   send, so not every probe gets one), else kNoReply; and
//   kUnresolved, kNotSent and kFamilyNotPinged as Ping() says them;
// - roundTrips, roundTripTimes: the last answered probe's time; sentAt:
//   the last probe's send; addresses: the address pinged.
// Statuses are Ping()'s: a stopped call (`stop`, StopPings()) is kStopped
// with every probe that had ended by then, a failed one carries no hosts.
PingResult PingHosts(const std::string& launcher, std::span<const std::string> hosts,
                     const PingRequest& request = {});

}  // namespace varnel::caller
