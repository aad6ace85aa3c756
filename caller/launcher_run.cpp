/*
 * Runs one launcher through its whole life: Start opens the report pipe, builds the command line
 * around its name and starts the process; Finish takes the report, waits for the end, collects the
 * exit code and error text, and frees both; Judge turns all that into one status in the result.
 * Finish uses the pipe and the process unchecked, so it may follow only a Start that returned
 * true. Stop may come from another thread, which is why process_ is set and cleared under the
 * mutex.
 */
#include "launcher_run.h"

#include "command_line_room.h"
#include "icmp_refusal.h"
#include "ping_command_line.h"
#include "stop_list.h"

namespace varnel::caller {
namespace {

// Why the launcher could not open the ICMP service, when it said so.
std::optional<std::string> IcmpRefusal(const std::string& launcherErrors) {
  const std::string said = std::string(kDiagnosticHead).append(kIcmpOpenCall).append(kFailedWith);
  const std::size_t at = launcherErrors.find(said);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + said.size();
  // With no line end, find gives npos and the count reaches far past the text, so substr takes the
  // rest. The loop below then drops the trailing marks: "denied. \r" becomes "denied".
  std::string reason = launcherErrors.substr(from, launcherErrors.find('\n', from) - from);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

bool LauncherRun::Start(const std::string& launcher, std::vector<std::string> hosts,
                        std::int32_t timeoutMs, LauncherErrors errors, const Extensions& asked,
                        unsigned stops, StartError::Shortage& shortage) {
  hosts_ = std::move(hosts);
  errors_ = errors;
  asked_ = asked;
  StartError why;
  server_ = ReportServer::Create(why);
  std::unique_ptr<Process> process;
  if (server_) {
    // PingCommandLine writes its complaint straight into result_.error, so a failure here needs
    // only its status.
    const auto commandLine = PingCommandLine(hosts_, timeoutMs, server_->pipename(), result_.error);
    if (!commandLine) return Fail(Status::kBadArgument);
    const std::size_t units = CommandLineUnits(*commandLine), room = CommandLineRoom(launcher);
    if (units > room) {
      result_.error = "the hosts do not fit one command line: " + std::to_string(units) +
                      " characters of at most " + std::to_string(room);
      return Fail(Status::kBadArgument);
    }
    process = Process::Start(launcher, *commandLine, errors, why,
                             std::string(kExtensionsVariable) + "=" + ExtensionWords(asked));
  }
  if (!process) {
    // Either step may have failed, the pipe or the process, and `why` tells of whichever did.
    // Dropping the pipe here keeps a failed start from holding on to its descriptors.
    server_.reset();
    shortage = why.shortage;
    result_.error = why.reason;
    if (why.missing) return Fail(Status::kNoLauncher);
    return Fail(why.shortage == StartError::Shortage::kDescriptors ? Status::kNoDescriptors
                                                                   : Status::kCannotStart);
  }
  // A stop made on this thread while the launcher was being started could
  // not wait for it.
  if (StopCount() != stops) process->Terminate();
  // A Stop() that comes before this finds process_ empty and does nothing; one that comes after
  // reaches the launcher.
  const std::lock_guard held(held_);
  process_ = std::move(process);
  return true;
}

void LauncherRun::Stop() {
  const std::lock_guard held(held_);
  if (process_) process_->Stop();
}

void LauncherRun::Finish(std::chrono::steady_clock::time_point deadline, const Progress& progress) {
  const Report report = server_->Receive(*process_, deadline, progress);
  // A report looked for once the limit has passed is missing because of
  // the limit: the launcher may well have ended with one by then.
  const bool late = std::chrono::steady_clock::now() >= deadline;
  const bool ended = process_->WaitUntil(deadline);
  // Wait() below takes no deadline, so a launcher that still runs must be ended first, or the call
  // could outlast its limit.
  if (!ended) process_->Terminate();
  result_.exitCode = process_->Wait();
  const std::string launcherErrors = process_->CapturedErrors(deadline);
  {
    const std::lock_guard held(held_);
    // A Stop() under way holds the lock, so the process is not destroyed beneath it, and a later
    // one finds null.
    process_.reset();
  }
  server_.reset();
  if (errors_ == LauncherErrors::kCapture) result_.launcherErrors = launcherErrors;
  Judge(report, ended, late, launcherErrors);
}

// The first branch that matches decides, so causes are tested before their effects: a launcher
// refused its ICMP socket may also leave no report or a nonzero exit code, and would be judged by
// those if they came first.
void LauncherRun::Judge(const Report& report, bool ended, bool late,
                        const std::string& launcherErrors) {
  const auto refusal = IcmpRefusal(launcherErrors);
  const auto& taken = report.taken;
  if (!ended) {
    result_.error = "the launcher did not end within the limit";
    Fail(Status::kLimitPassed);
  } else if (refusal && IsRefusal(*refusal)) {
    result_.error = "the launcher may not open an ICMP socket (" + *refusal + ")";
    Fail(Status::kIcmpRefused);
  } else if (refusal) {
    result_.error = "the launcher cannot open the ICMP service (" + *refusal + ")";
    Fail(Status::kLauncherFailed);
  } else if (report.outOfDescriptors) {
    result_.error = "this process ran out of file descriptors, and lost the launcher's report";
    Fail(Status::kNoDescriptors);
  } else if (report.message.size() != kReportSize && late) {
    result_.error = "the limit passed before the launcher's report was read";
    Fail(Status::kLimitPassed);
  } else if (report.message.size() != kReportSize) {
    result_.error = report.connected ? "the report was not 1024 bytes" : "no report arrived";
    Fail(Status::kNoReport);
  } else if (result_.exitCode.value_or(0) != 0) {
    // An exit code that cannot be had counts as 0, so only a known nonzero code ends up here, even
    // though a whole report arrived.
    result_.error = "the launcher failed";
    Fail(Status::kLauncherFailed);
  } else if (asked_.wire.any() && (!taken || taken->wire != asked_.wire)) {
    // Reached only when some wire setting was asked for; a ping without one goes on to the next
    // test.
    result_.error = "the launcher does not send its requests as asked (" +
                    ExtensionWords({.wire = asked_.wire}) + "): it is older than this library";
    Fail(Status::kLauncherFailed);
  } else if (!taken || !taken->events || taken->schedule != asked_.schedule) {
    result_.error =
        "the launcher does not tell its events or keep the schedule asked: it is "
        "older than this library";
    Fail(Status::kLauncherFailed);
  } else {
    result_.status = Status::kSuccess;
    result_.delivered = true;
    // `taken` holds a value here, since the branch before turned an empty one away.
    result_.resolution = std::chrono::microseconds(taken->resolutionUs);
  }
}

}  // namespace varnel::caller
