#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher_process.h"
#include "ping/extensions.h"
#include "varnel/ping_call.h"

namespace varnel::caller {

// One launcher, from its start to its report and its end.
class LauncherRun {
 public:
  // Starts the launcher for `hosts`, asking it for `asked`; false, with
  // result() saying why, when it could not be, and `shortage` when the
  // process ran short. `stops` is StopCount() as the ping began.
  bool Start(const std::string& launcher, std::vector<std::string> hosts, std::int32_t timeoutMs,
             LauncherErrors errors, const Extensions& asked, unsigned stops,
             StartError::Shortage& shortage);

  // Waits for the started launcher's report and its end, telling `progress`
  // what the launcher says meanwhile, then lets go of the pipe and the
  // process, which a long sweep would run out of. result() then says how it
  // went: kSuccess where the launcher took what was asked.
  void Finish(std::chrono::steady_clock::time_point deadline, const Progress& progress);

  // Asks the launcher to end early and hand over what it has; from any
  // thread, and nothing once it has ended.
  void Stop();

  const PingResult& result() const { return result_; }

 private:
  bool Fail(Status status) {
    result_.status = status;
    return false;
  }
  // `late`: the limit had passed once the report was looked for.
  void Judge(const Report& report, bool ended, bool late, const std::string& launcherErrors);

  std::vector<std::string> hosts_;
  LauncherErrors errors_ = LauncherErrors::kPassThrough;
  Extensions asked_;
  std::unique_ptr<ReportServer> server_;
  std::mutex held_;  // process_, against Stop() from another thread
  std::unique_ptr<Process> process_;
  PingResult result_;
};

}  // namespace varnel::caller
