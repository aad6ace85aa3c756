#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ping/report_format.h"

// A caller of the launcher's ping mode: builds the command line, serves the
// pipe that the report arrives through, starts the launcher and reads the
// one 1024-byte message. Text is UTF-8.
namespace varnel::caller {

inline constexpr std::size_t kMaxHosts = kReportSlots;
using varnel::kNoReply;
using varnel::kReportSize;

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

// Why `host` cannot be pinged through the launcher, or nothing when it can:
// a host that holds "|" would split into two, and a NUL byte would end the
// launcher's command line.
std::optional<std::string> HostError(const std::string& host);

// "ICMP|timeout|pipename|host|...|", or nothing with `error` set when a host
// cannot be pinged (HostError), the pipe path could not be a field either,
// there are more hosts than the report has slots, or there is none.
std::optional<std::string> PingCommandLine(std::span<const std::string> hosts,
                                           std::int32_t timeoutMs, const std::string& pipename,
                                           std::string& error);

// How many of `hosts`, from the first, one run of `launcher` can take: at
// most kMaxHosts, and no more than a command line may hold on this system
// (one argument of 128 KiB on Linux, 32,767 UTF-16 units on Windows). At
// least one, so that a host too long for any run fails on its own.
std::size_t HostsPerRun(std::span<const std::string> hosts, const std::string& launcher);

// A started launcher.
class Process {
 public:
  // Nothing, with `error` saying why (the system's reason included), when
  // the launcher cannot be started.
  static std::unique_ptr<Process> Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors, std::string& error);
  virtual ~Process() = default;
  virtual bool Exited() = 0;
  virtual void Terminate() = 0;
  // Waits for the end until `deadline` (never, at time_point::max()); false
  // when the launcher still runs then.
  virtual bool WaitUntil(std::chrono::steady_clock::time_point deadline) = 0;
  // Waits for the end; the exit code as the system reports it (0, or
  // 0xFFFFFFFF on Windows and 255 on Linux for the launcher's -1), or
  // nothing where it cannot be had: in a Linux program whose children are
  // reaped for it (SIGCHLD ignored, SA_NOCLDWAIT, a handler that waits for
  // any child).
  virtual std::optional<std::uint32_t> Wait() = 0;
  // After Wait: what the launcher wrote to its standard error, in every
  // errors mode. It is read while the launcher runs, so a launcher that writes
  // more than a pipe holds never waits for it; reading ends when every
  // holder of the pipe (a child that the launcher left behind among them)
  // has closed it, or at `deadline`.
  virtual std::string CapturedErrors(std::chrono::steady_clock::time_point deadline) = 0;
};

struct Report {
  bool connected = false;  // the launcher opened the pipe
  std::vector<std::uint8_t> message;
};

// One pipe at a private place that only the current user may open: a
// message-mode named pipe on Windows, a SOCK_SEQPACKET socket on Linux.
class ReportServer {
 public:
  static std::unique_ptr<ReportServer> Create(std::string& error);
  virtual ~ReportServer() = default;
  virtual const std::string& pipename() const = 0;
  // Waits for one client and its one message, until `deadline` (never, at
  // time_point::max()), or until `launcher` ends without having connected.
  virtual Report Receive(Process& launcher, std::chrono::steady_clock::time_point deadline) = 0;
};

// What became of a ping, for a program to branch on; PingResult::error
// says it in words. Values are only ever added at the end.
enum class Status {
  kSuccess,         // a whole report arrived and the launcher succeeded
  kBadArgument,     // the hosts or the time-out cannot make a ping
  kNoLauncher,      // no launcher was given, and none was found
  kCannotStart,     // the launcher, or the pipe it reports through, could not be
                    // started: `error` holds the system's reason
  kIcmpRefused,     // the launcher may not open an ICMP socket
  kNoReport,        // the launcher ended without a whole report
  kLimitPassed,     // the launcher had not ended by the limit, and was stopped
  kLauncherFailed,  // the launcher ended with failure
};

// The status's name as the C interface spells it: "VARNEL_OK",
// "VARNEL_E_ARGUMENT", and so on.
const char* StatusName(Status status);

// What became of one host of a delivered ping.
enum class HostState {
  kAnswered,    // its round-trip time is in the report
  kNoReply,     // it resolved, and gave no reply within the time-out
  kUnresolved,  // its name did not resolve to an IPv4 address
};

struct PingResult {
  Status status = Status::kBadArgument;
  // status == kSuccess: a whole report arrived, and the launcher ended
  // (within the limit) with success or with a status that cannot be had
  // (Process::Wait).
  bool delivered = false;
  std::optional<std::uint32_t> exitCode;
  std::vector<std::uint32_t> roundTripTimes;  // one per host, kNoReply for none
  std::vector<HostState> hostStates;          // one per host when delivered
  std::string error;
  std::string launcherErrors;  // with LauncherErrors::kCapture
};

// Pings `hosts` through the launcher at `launcher` and waits for its report
// for as long as the launcher runs: resolving names has no bound that a
// caller could know, and a launcher stopped early loses every result. With
// `limit`, the call returns by then: a launcher that has not ended (whether
// it never connected, stalls after connecting or does not exit after its
// report) is stopped, and the call fails.
PingResult Ping(const std::string& launcher, std::span<const std::string> hosts,
                std::int32_t timeoutMs,
                std::optional<std::chrono::milliseconds> limit = std::nullopt,
                LauncherErrors errors = LauncherErrors::kPassThrough);

// Stops every launcher that a Ping() of this process is waiting for and
// removes the pipes it serves, for a program that is being stopped itself
// (SIGINT, SIGTERM, Ctrl-C). Safe in a signal handler on Linux and in a
// console control handler on Windows.
void StopPings();

}  // namespace varnel::caller
