#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ping/event_format.h"
#include "ping/extensions.h"
#include "ping/report_format.h"
#include "varnel/ping_call.h"

// The two things a ping runs on each system: the launcher's process, and the
// pipe that its report arrives through.
namespace varnel::caller {

// Why a launcher or its pipe could not be had.
struct StartError {
  std::string reason;  // the system's reason included
  // The calling process ran short, rather than the launcher failing: of
  // descriptors (EMFILE, ENFILE), or of processes or threads (EAGAIN). Once
  // a launcher of its own has ended, another try may succeed.
  enum class Shortage { kNone, kDescriptors, kProcesses } shortage = Shortage::kNone;
  // Nothing is at the launcher's path (or a folder on the way is missing).
  bool missing = false;
};

// What the library asks of a launcher, as its environment's variable:
// times in microseconds, IPv6 hosts pinged, and the requests sent as
// `wire` says.
Extensions Asked(const WireSettings& wire);
std::string AskedExtensions(const WireSettings& wire = {});

// The most launchers that the library runs at once in this process, over
// every ping: what its descriptors leave room for.
std::size_t MostLaunchersAtOnce();

// A started launcher.
class Process {
 public:
  // Nothing, with `error` saying why, when the launcher cannot be started.
  // `extensions` is the variable that asks for them (AskedExtensions).
  static std::unique_ptr<Process> Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors, StartError& error,
                                        const std::string& extensions = AskedExtensions());
  virtual ~Process() = default;
  virtual bool Exited() = 0;
  // A descriptor that polls readable once the launcher has ended (its pidfd
  // on Linux), or -1 where there is none.
  virtual int EndDescriptor() const { return -1; }
  virtual void Terminate() = 0;
  // Asks the launcher to end early and hand over what it has, as a stop of
  // every ping does (StopPings), and ends it outright if it has not within
  // kStopGrace. From any thread, while the process is held.
  virtual void Stop() = 0;
  // Waits for the end until `deadline` (never, at time_point::max()); false
  // when the launcher still runs then.
  virtual bool WaitUntil(std::chrono::steady_clock::time_point deadline) = 0;
  // Waits for the end; the exit code as the system reports it, or nothing
  // where it cannot be had (PingResult::delivered).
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
  // The launcher connected, but this process had no descriptor left to take
  // the connection with.
  bool outOfDescriptors = false;
  std::vector<std::uint8_t> message;
  // What the launcher said it took of the extensions asked for, before its
  // report; nothing from a launcher of the original protocol.
  std::optional<Extensions> taken;
};

// What a launcher makes known before its report.
struct Progress {
  std::function<void()> connected;               // it opened the pipe: it runs (Linux)
  std::function<void(const Extensions&)> taken;  // what it took, as it says
  // it told of requests, where asked: the events of one message
  std::function<void(std::span<const LauncherEvent>)> events;
};

// Keeps in `report` what the launcher's message `message` says it took of
// the extensions, and tells `progress`; false when the message says no such
// thing.
inline bool TookExtensions(std::span<const std::uint8_t> message, Report& report,
                           const Progress& progress) {
  if (message.size() >= kReportSize) return false;
  const auto taken = ReadTakenMessage(
      std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
  if (taken) report.taken = taken;
  if (taken && progress.taken) progress.taken(*taken);
  return taken.has_value();
}

// Hands on to `progress` the events that the launcher's message `message`
// tells; false when the message tells none.
inline bool ToldEvent(std::span<const std::uint8_t> message, const Progress& progress) {
  if (message.empty() || message.size() >= kReportSize) return false;
  const auto events = ReadEventMessages(
      std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
  if (events && progress.events) progress.events(*events);
  return events.has_value();
}

// Where this system's launchers tell their events (event_format.h), so that
// the library asks for them.
bool LaunchersTellEvents();

// The steady-clock time of an event that a launcher stamped `atUs` on its
// own monotonic clock.
std::chrono::steady_clock::time_point LauncherTime(std::uint64_t atUs);
// The launcher's monotonic clock at the steady-clock time `at`.
std::uint64_t LauncherClockUs(std::chrono::steady_clock::time_point at);

// One pipe at a private place that only the current user may open: a
// message-mode named pipe on Windows, a SOCK_SEQPACKET socket on Linux.
class ReportServer {
 public:
  static std::unique_ptr<ReportServer> Create(StartError& error);
  virtual ~ReportServer() = default;
  virtual const std::string& pipename() const = 0;
  // Waits for one client and its report, until `deadline` (never, at
  // time_point::max()), or until `launcher` ends without having connected.
  // `progress` hears of the launcher's progress as it comes.
  virtual Report Receive(Process& launcher, std::chrono::steady_clock::time_point deadline,
                         const Progress& progress = {}) = 0;
};

}  // namespace varnel::caller
