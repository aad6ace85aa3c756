#include "ping/ping_mode.h"

#include <memory>

#include "ping/event_format.h"
#include "ping/extensions.h"
#include "ping/ping_batch.h"
#include "ping/report.h"
#include "ping/timeout.h"
#include "platform/environment.h"
#include "platform/icmp.h"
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

// The fields of a command line that makes a run. The report has room for
// kReportSlots hosts; a run with more is refused before anything is
// resolved, rather than losing results.
std::optional<std::vector<std::u16string>> RunFields(const std::u16string& cmdLine) {
  std::u16string parameter;
  std::vector<std::u16string> tokenList = Tokenize(cmdLine, u"|", kMaxFields, parameter);
  if (tokenList.size() < kFieldsBeforeHosts + 1 ||
      tokenList.size() > kFieldsBeforeHosts + kReportSlots) {
    return std::nullopt;
  }
  return tokenList;
}

// The bytes of data that each request of the run carries.
std::size_t DataBytes(const Extensions& taken) { return taken.wire.size.value_or(32); }

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Says what the launcher took of the extensions asked for.
bool SayTaken(platform::PipeHandle pipe, const Extensions& taken) {
  const std::string said = TakenMessage(taken, platform::EchoResolutionUs());
  std::uint32_t written = 0;
  return platform::WritePipe(pipe, AsBytes(said), written) && written == said.size();
}

}  // namespace

std::optional<std::u16string> PingPipeName(const std::u16string& cmdLine) {
  const auto fields = RunFields(cmdLine);
  return fields ? std::optional((*fields)[2]) : std::nullopt;
}

int RunPingMode(const std::u16string& cmdLine) {
  platform::StartSockets();
  const auto fields = RunFields(cmdLine);
  if (!fields) return -1;
  const std::vector<std::u16string>& tokenList = *fields;
  const std::u16string& timeoutStr = tokenList[1];
  const std::u16string& pipename = tokenList[2];
  const auto timeout = static_cast<std::uint32_t>(ReadTimeout(timeoutStr));

  const Extensions taken = ReadExtensions(platform::EnvironmentValue(kExtensionsVariable));
  auto& targets = Targets();
  targets.clear();
  std::vector<PingInfo*> pingList;
  for (std::size_t i = kFieldsBeforeHosts; i < tokenList.size(); ++i) {
    PingInfo* pi =
        targets.emplace_back(std::make_unique<PingInfo>(tokenList[i], taken.ipv6, DataBytes(taken)))
            .get();
    pingList.push_back(pi);
  }
  // A caller that asked for events hears them through its pipe as they
  // come, after what the launcher took; where the pipe cannot be had so
  // early, the run goes on without them and opens it afterwards, as ever.
  std::optional<platform::PipeHandle> pipe;
  if (taken.events) {
    pipe = platform::OpenPipe(pipename);
    if (pipe && (!platform::SetMessageMode(*pipe) || !SayTaken(*pipe, taken))) return -1;
  }
  // Events that happened together share a message, as long as it stays
  // shorter than a report.
  const EventSink events = [&pipe](std::span<const LauncherEvent> told) {
    std::string said;
    const auto write = [&] {
      std::uint32_t written = 0;
      if (!said.empty()) platform::WritePipe(*pipe, AsBytes(said), written);
      said.clear();
    };
    for (const LauncherEvent& event : told) {
      const std::string line = EventMessage(event);
      if (!said.empty() && said.size() + 1 + line.size() > kLongestEventsMessage) write();
      if (!said.empty()) said += '\n';
      said += line;
    }
    write();
  };
  // A caller that asked for settings learns that they could not be had from
  // the exit code as well as the diagnostic; the original protocol reports
  // every host unanswered and succeeds, as it always has.
  const bool batchFailed = PingBatch(pingList, timeout, taken.wire, pipe ? events : EventSink(),
                                     taken.schedule.value_or(ScheduleSettings{})) != 0;

  if (!pipe) {
    pipe = platform::OpenPipe(pipename);
    if (!pipe || !platform::SetMessageMode(*pipe)) return -1;
    if (taken.asked && !SayTaken(*pipe, taken)) return -1;
  }
  std::uint32_t cbWritten = 0;
  const auto message = BuildReport(pingList, taken);
  if (!platform::WritePipe(*pipe, message, cbWritten) || cbWritten != kReportSize) return -1;
  platform::FlushPipe(*pipe);
  return batchFailed && taken.wire.any() ? -1 : 0;
}

}  // namespace varnel
