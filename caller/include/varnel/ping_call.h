#pragma once

// std::span and the rest of this header need C++20 (g++ 10 names its C++20
// mode 201709; MSVC says its standard in _MSVC_LANG alone).
#if __cplusplus < 201709L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#error \
    "<varnel/ping_call.h> needs C++20 (-std=c++20, /std:c++20); from C++17 or C, use <varnel/caller_c.h>"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "varnel/statistics.h"

// Pings hosts through varnel-launch's ping mode: starts the launcher, serves
// the pipe that its report arrives through and reads the report. Text is
// UTF-8. Every failure is a PingResult whose status says what happened.
// What came after 0.1.0 says the version that added it.
namespace varnel::caller {

// The round-trip time of a host that did not answer.
inline constexpr std::uint32_t kNoReply = 0xFFFFFFFF;

// The launcher to start: $VARNEL_LAUNCH when set, else the launcher beside
// the shared library or DLL that holds this code, else beside the running
// program, else varnel-launch on PATH; empty when there is none. Windows
// searches only the folders that PATH names by full path, never the
// current directory.
std::string DefaultLauncher();

// What becomes of the launcher's standard error, where it writes why the
// ICMP service or a send failed. The library reads it in every mode, to
// tell a launcher that may not open an ICMP socket from hosts that do not
// answer, and a host that did not resolve from one that did not answer.
enum class LauncherErrors {
  kPassThrough,  // on to the caller's own standard error, as it comes
  kCapture,      // into PingResult::launcherErrors
  kDiscard,
};

// What became of a ping, for a program to branch on; PingResult::error
// says it in words. Values are only ever added at the end.
enum class Status {
  kSuccess,         // a whole report arrived and the launcher succeeded
  kBadArgument,     // the hosts or the time-out cannot make a ping
  kNoLauncher,      // none was found, or none is where it was named
  kCannotStart,     // the launcher, or the pipe it reports through, could not be
                    // started: `error` holds the system's reason
  kIcmpRefused,     // the launcher may not open an ICMP socket
  kNoReport,        // the launcher ended without a whole report
  kLimitPassed,     // the launcher had not ended by the limit, and was stopped
  kLauncherFailed,  // the launcher ended with failure
  kStopped,         // StopPings() came first: the hosts' states say what was known by then (0.2.0)
  kNoDescriptors,   // this process ran out of file descriptors, and a report was lost to it (0.2.0)
};

// The status's name as the C interface spells it: "VARNEL_OK",
// "VARNEL_E_ARGUMENT", and so on.
const char* StatusName(Status status);

// What became of one host of a delivered ping.
enum class HostState {
  kAnswered,    // its round-trip time is in the report
  kNoReply,     // it resolved, and gave no reply within the time-out
  kUnresolved,  // its name did not resolve to an address of the family asked
  kNotSent,     // the ping was stopped before its request was sent (0.2.0)
  // IPv6: the launcher's system pings no host of its family (Windows whose
  // ICMP service has no ICMPv6 echo, as under Wine); never a silent host
  // (0.3.0)
  kFamilyNotPinged,
  // Since 0.5.0, only from PingHosts(), which tells these from kNoReply; the other calls
  // say kNoReply and keep the error in PingResult::icmpErrors:
  kUnreachable,   // an ICMP or ICMPv6 error other than time exceeded came in its place
  kTimeExceeded,  // the request's TTL or hop limit ran out on the way
};

// An ICMP or ICMPv6 error that came in place of a reply: its type and code
// (ICMPv6's where `from` is an IPv6 address) and who sent it.
struct IcmpReport {
  std::uint8_t type = 0, code = 0;
  std::string from;
};

// Which addresses of a host are pinged. Since 0.3.0.
enum class AddressFamily {
  kAny,   // the first that the resolver gives, of either family (fping's choice)
  kIpv4,  // IPv4 only: a host without an IPv4 address is kUnresolved
  kIpv6,  // IPv6 only
};

struct PingResult {
  Status status = Status::kBadArgument;
  // status == kSuccess: every report arrived, and every launcher ended
  // (within the limit) with success or with a status that cannot be had:
  // in a Linux program whose children are reaped for it (SIGCHLD ignored,
  // SA_NOCLDWAIT, a handler that waits for any child).
  bool delivered = false;
  // As the system reports it (0, or 0xFFFFFFFF on Windows and 255 on Linux
  // for the launcher's failure): the last launcher's when delivered, the
  // failed one's otherwise.
  std::optional<std::uint32_t> exitCode;
  // One per host when delivered, or stopped: in whole milliseconds, cut
  // down, kNoReply for none.
  std::vector<std::uint32_t> roundTripTimes;
  // The same times as the system measured them, 0 where there is none
  // (0.3.0).
  std::vector<std::chrono::microseconds> roundTrips;
  // What the times are whole multiples of: 1 µs on Linux (the kernel's
  // stamps), 1 ms on Windows (its ICMP service's), and 1 ms from a launcher
  // that speaks only the original protocol.
  std::chrono::microseconds resolution{1000};
  std::vector<HostState> hostStates;
  // The address pinged for each host, numeric ("127.0.0.1", "::1"); empty
  // for a host that did not resolve (0.4.0).
  std::vector<std::string> addresses;
  // When each host's request left (its last try's, with retries), as its
  // launcher timed the send; nothing for a host that was not sent (0.4.0).
  std::vector<std::optional<std::chrono::steady_clock::time_point>> sentAt;
  // Per host, what its probes gave: of Ping()'s one probe, or of
  // PingHosts()' count; nothing for a host that none was sent to, and none
  // at all in PingRounds()' rounds (0.5.0).
  std::vector<Statistics> statistics;
  // Per host, each probe's time in the order sent, nothing for one that was
  // not answered; none for a host that no probe was sent to.
  std::vector<std::vector<std::optional<std::chrono::microseconds>>> probes;
  // Per host, the last ICMP error that came about its requests, if any.
  std::vector<std::optional<IcmpReport>> icmpErrors;
  std::string error;
  std::string launcherErrors;  // with LauncherErrors::kCapture
};

// How the requests go out, as fping's -b, -R, -O, -H, -M, -S and -I set
// them; unset, as the launcher sends them by default: 32 bytes of data, the
// system's TTL and type of service, fragments allowed, the system's choice
// of source and interface. A setting that the launcher's system refuses
// fails the ping (kLauncherFailed, the launcher's diagnostic saying why);
// Windows has no way to choose an interface.
struct WireSettings {
  std::optional<std::uint16_t> dataBytes{};  // 0 to 65507
  bool randomData = false;                   // drawn at random for each launcher
  std::optional<std::uint8_t> typeOfService{};
  std::optional<std::uint8_t> timeToLive{};  // 1 to 255; IPv6's hop limit
  bool dontFragment = false;
  std::string source{};  // an address of this system, of either family
  std::string device{};  // an interface's name
  // Linux's routing mark (fping's -k), from 1; the launcher needs
  // CAP_NET_ADMIN for it, and Windows has none. Since 0.5.0.
  std::optional<std::uint32_t> mark{};
};

// The launcher's own spacing of its requests, and Ping()'s default.
inline constexpr std::chrono::milliseconds kLauncherInterval{10};

// Pings `hosts` (names or addresses, any number, none holding "|" or
// a NUL) through the launcher at `launcher`, each for up to `timeoutMs` (0
// or more), each name looked up once before anything is sent. One launcher
// process takes up to 256 hosts and sends its requests `interval` apart (1
// ms to 1 min); a sweep of more is made of lanes, launchers side by side
// that deal the hosts out among them (host k to lane k mod n) and keep
// one pace together, so that the hosts are sent in their order, `interval`
// apart. Each host's time-out runs from its own send, and the call ends
// once every request has ended. A launcher stopped early (StopPings, or
// past `limit`) hands over what it knew by then. With `limit`, the call
// returns by then: a launcher that has not ended (whether it never
// connected, stalls after connecting or does not exit after its report) is
// stopped, and the call fails. When one launcher fails, the others are
// stopped, and the result is that launcher's failure. Times come in whole
// milliseconds and as the system measured them (PingResult::resolution).
// `family` says which addresses are pinged: IPv4 only unless asked. Pings
// may run at once on several threads. A stop asked of `stop` (from any
// thread) stops this call alone, as StopPings() stops every call: its
// launchers hand over what they know and it returns kStopped; one asked
// while the names are being looked up takes effect once they are.
PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs,
                std::optional<std::chrono::milliseconds> limit = std::nullopt,
                LauncherErrors errors = LauncherErrors::kPassThrough,
                std::chrono::milliseconds interval = kLauncherInterval,
                AddressFamily family = AddressFamily::kIpv4, const WireSettings& wire = {},
                std::stop_token stop = {});

// A run of rounds for PingRounds(): the hosts pinged again and again.
// Since 0.2.0.
struct Rounds {
  std::uint64_t count = 1;  // 0: until stopped, or until the sink wants no more
  // From one round's first send to the next's. Where the sends of a round
  // take longer (hosts × interval), the period stretches to that, so that
  // rounds never send beside each other. From 0 to 100 years; PingRounds()
  // refuses any other as kBadArgument.
  std::chrono::microseconds period{1'000'000};
  // With a count of 1, as fping's -r and -B: up to `retries` more requests
  // for a host whose last one was not answered, each once the one before
  // has timed out, its time-out `backoff` times the one before's (1 to 5).
  // A host's round ends with its first reply, or its last try.
  std::uint32_t retries = 0;
  double backoff = 1.5;
};

// What PingRounds() hands over, on the calling thread, in the order of the
// rounds: each round's number from 0 and its result as Ping() gives it
// (kSuccess, or kStopped for the rounds under way when a stop came); a
// round handed over before its launchers have ended has no exit code, and
// their errors (LauncherErrors::kCapture) come with the last. Returns false
// to start no further round; those under way still end and are handed
// over (the launchers may meanwhile send the next round's requests, whose
// events and results are not handed over). The launchers keep their own
// pace: a sink that takes its time never moves a send, and what comes
// meanwhile waits for it. It may stop this call (its stop_token's source,
// or StopPings()).
using RoundSink = std::function<bool(std::uint64_t round, const PingResult& result)>;

// Pings `hosts` round after round as one sweep over time: each name is looked
// up once, before the first round, and every send of the run keeps
// `interval` from the one before, across rounds and lanes alike. Each lane
// is one launcher for the whole run, which sends each host's rounds as the
// period says while earlier ones still wait for their replies, so a silent
// host costs no time. Launchers are bounded for the whole process, over
// every ping of every thread (on Linux by the descriptors that the process
// may open: 192 of them under the usual limit of 1,024, each holding three;
// 64 on Windows): a lane waits for room to start, and a sweep of one round
// with more lanes comes in waves of half as many, one after another at the
// same pace. A run without end needs room for all of its lanes at once,
// and is refused (kBadArgument) where it has more. Returns kSuccess once
// every round was handed over, kStopped after StopPings() or a stop asked
// of `stop` (as Ping()'s), else the first failure (no round after it is
// handed over). Rounds keep no memory once handed over: a run without end
// holds only the rounds under way.
PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      LauncherErrors errors = LauncherErrors::kPassThrough,
                      std::chrono::milliseconds interval = kLauncherInterval,
                      AddressFamily family = AddressFamily::kIpv4, const WireSettings& wire = {},
                      std::stop_token stop = {});

// One thing that happened to one request of PingRounds(), as its launcher
// told it when it happened. Since 0.4.0.
struct PingEvent {
  enum class Kind {
    kSent,       // the request went out
    kReply,      // its reply came
    kIcmpError,  // an ICMP or ICMPv6 error about it came in its place
    kLost,       // it was given up: its time-out passed, or the run was stopped
  };
  Kind kind = Kind::kSent;
  std::uint64_t round = 0;
  std::uint32_t attempt = 0;  // with retries: the host's try in its round, from 0
  std::size_t host = 0;       // its place among the hosts given
  // When the launcher saw it happen, on this process's steady clock.
  std::chrono::steady_clock::time_point at{};
  std::chrono::microseconds roundTrip{};                      // kReply
  std::uint32_t dataBytes = 0;                                // kReply: what it echoed
  std::optional<std::uint8_t> timeToLive{}, typeOfService{};  // kReply, where told
  // kIcmpError: ICMP's type and code, or ICMPv6's where `from` is IPv6.
  std::uint8_t icmpType = 0, icmpCode = 0;
  std::string from{};  // kReply and kIcmpError: who sent it
  // kLost: the launcher's system pings no host of its family, so nothing
  // was sent (HostState::kFamilyNotPinged); since 0.5.0.
  bool notPinged = false;
  // kLost: the system refused to send it (the launcher says why on its
  // standard error); since 0.5.0.
  bool sendRefused = false;
};

// Takes each event of a run on the calling thread, as it comes, and before
// the round that it belongs to is handed over; as a RoundSink, it never
// moves a send however long it takes.
using EventSink = std::function<void(const PingEvent& event)>;

// PingRounds() that also hands each request's events to `events` as they
// come.
PingResult PingRounds(const std::string& launcher, std::span<const std::string> hosts,
                      std::int32_t timeoutMs, const Rounds& rounds, const RoundSink& sink,
                      const EventSink& events, LauncherErrors errors = LauncherErrors::kPassThrough,
                      std::chrono::milliseconds interval = kLauncherInterval,
                      AddressFamily family = AddressFamily::kIpv4, const WireSettings& wire = {},
                      std::stop_token stop = {});

// Stops every launcher that a Ping() of this process is waiting for and
// removes the pipes it serves, for a program that is being stopped itself
// (SIGINT, SIGTERM, Ctrl-C). Safe in a signal handler on Linux and in a
// console control handler on Windows.
void StopPings();

}  // namespace varnel::caller
