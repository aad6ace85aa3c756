#include "ping/ping_mode.h"

#include <memory>

#include "ping/ping_batch.h"
#include "ping/report.h"
#include "ping/timeout.h"
#include "platform/pipe.h"
#include "platform/sockets.h"
#include "text/tokenize.h"

namespace varnel {
namespace {

// The targets of a run outlive it: the ICMP service may still write into a
// request that was under way when the batch stopped waiting. They are never
// destroyed at exit, and only a later run in the same process (a test's)
// replaces them.
std::vector<std::unique_ptr<PingInfo>>& Targets() {
  static auto* targets = new std::vector<std::unique_ptr<PingInfo>>;
  return *targets;
}

}  // namespace

int RunPingMode(const std::u16string& cmdLine) {
  platform::StartSockets();
  std::u16string parameter;
  const std::vector<std::u16string> tokenList = Tokenize(cmdLine, u"|", kMaxFields, parameter);
  // The report has room for kReportSlots hosts; a run with more is refused
  // before anything is resolved, rather than losing results.
  if (tokenList.size() < kFieldsBeforeHosts + 1 ||
      tokenList.size() > kFieldsBeforeHosts + kReportSlots) {
    return -1;
  }
  const std::u16string& timeoutStr = tokenList[1];
  const std::u16string& pipename = tokenList[2];
  const auto timeout = static_cast<std::uint32_t>(ReadTimeout(timeoutStr));

  auto& targets = Targets();
  targets.clear();
  std::vector<PingInfo*> pingList;
  for (std::size_t i = kFieldsBeforeHosts; i < tokenList.size(); ++i) {
    PingInfo* pi = targets.emplace_back(std::make_unique<PingInfo>(tokenList[i])).get();
    pingList.push_back(pi);
  }
  PingBatch(pingList, timeout);

  const std::optional<platform::PipeHandle> pipe = platform::OpenPipe(pipename);
  if (!pipe || !platform::SetMessageMode(*pipe)) return -1;
  const auto message = BuildReport(pingList);
  std::uint32_t cbWritten = 0;
  if (!platform::WritePipe(*pipe, message, cbWritten) || cbWritten != kReportSize) return -1;
  platform::FlushPipe(*pipe);
  return 0;
}

}  // namespace varnel
