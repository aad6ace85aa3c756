#include "fakes/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/icmp.h"
#include "platform/pipe.h"
#include "platform/progress.h"
#include "platform/resolver.h"
#include "platform/sockets.h"
#include "platform/standard_error.h"
#include "platform/stop_request.h"

// What the seam's handles point to, in the fake.
namespace varnel::platform {
struct IcmpService {};
struct CompletionEvent {
  bool signalled = false;
};
}  // namespace varnel::platform

namespace varnel::fake {
namespace {

Platform state;

// Each request's outcome, once it completed, by its token.
std::vector<platform::EchoOutcome> replies;

std::optional<std::u16string> Copy(const char16_t* text) {
  return text ? std::optional<std::u16string>(text) : std::nullopt;
}

std::string Dotted(platform::Ipv4Address address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

// An IPv6 address as its 16 bytes in hex, enough to tell them apart in a
// log.
std::string Shown(const platform::IpAddress& address) {
  if (address.family == platform::Family::kIpv4) return Dotted(address.ipv4());
  std::string text = "v6:";
  for (std::uint8_t b : address.bytes)
    text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
  return text;
}

void Log(std::string call) { state.calls.push_back(std::move(call)); }

}  // namespace

Platform& Reset() {
  replies.clear();
  return state = Platform{};
}

Platform& Get() { return state; }

}  // namespace varnel::fake

namespace varnel::platform {

using fake::Log;
using fake::state;

bool ShellExecuteOpen(const ShellRequest& execInfo) {
  state.launches.push_back({fake::Copy(execInfo.verb), fake::Copy(execInfo.file),
                            fake::Copy(execInfo.parameters), fake::Copy(execInfo.directory),
                            execInfo.show});
  return state.shellAccepts;
}

Answer AskYesNo(const std::u16string& text, const std::u16string& caption) {
  state.questions.push_back({text, caption});
  return state.answer;
}

void StartSockets() { Log("start sockets"); }

std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host) {
  Log("resolve " + utf8Host);
  const auto found = state.hosts.find(utf8Host);
  return found == state.hosts.end() ? std::nullopt : std::optional(found->second);
}

std::optional<IpAddress> ResolveAnyFamily(const std::string& utf8Host) {
  Log("resolve any " + utf8Host);
  const auto found = state.anyFamilyHosts.find(utf8Host);
  if (found != state.anyFamilyHosts.end()) return found->second;
  const auto ipv4 = state.hosts.find(utf8Host);
  return ipv4 == state.hosts.end() ? std::nullopt : std::optional<IpAddress>(ipv4->second);
}

std::optional<std::string> ReverseName(const IpAddress& address) {
  Log("reverse " + fake::Shown(address));
  return std::nullopt;
}

std::string EnvironmentValue(std::string_view name) {
  const auto found = state.environment.find(std::string(name));
  return found == state.environment.end() ? "" : found->second;
}

std::uint32_t EchoResolutionUs() { return state.resolutionUs; }

std::optional<OptionRefusal> SetEchoOptions(IcmpHandle, const EchoOptions& options) {
  std::string said = "options";
  if (options.ttl) said += " ttl=" + std::to_string(*options.ttl);
  if (options.tos) said += " tos=" + std::to_string(*options.tos);
  if (options.dontFragment) said += " df";
  if (options.source) said += " source=" + fake::Shown(*options.source);
  if (!options.device.empty()) said += " device=" + options.device;
  Log(said);
  return state.refusedOption;
}

EventHandle CreateCompletionEvent() { return state.eventsCreate ? new CompletionEvent : nullptr; }

void CloseEvent(EventHandle event) { delete event; }

IcmpHandle OpenIcmp(ErrorCode& error) {
  static IcmpService service;
  Log("open icmp");
  if (!state.icmpOpenError) return &service;
  error = *state.icmpOpenError;
  return nullptr;
}

SendResult SendEcho(IcmpHandle, EventHandle event, const IpAddress& destination,
                    std::span<const std::uint8_t> requestData, std::span<std::uint8_t> replyBuffer,
                    std::uint32_t timeoutMs) {
  Log("send " + fake::Shown(destination) + " " +
      std::string(requestData.begin(), requestData.end()) + " " +
      std::to_string(replyBuffer.size()) + " " + std::to_string(timeoutMs));
  ++state.sends;
  state.sentAtUs.push_back(state.clockUs);
  // Both real services refuse the address of a host that did not resolve.
  if (destination.unspecified()) return {SendState::kFailed, state.unspecifiedAddressError};
  const bool v6 = destination.family == Family::kIpv6;
  if (v6 && !state.ipv6Pinged) return {SendState::kFamilyNotPinged};
  const fake::Echo echo = v6 ? fake::Echo{} : state.echoes[destination.ipv4()];
  if (echo.sendError) return {SendState::kFailed, *echo.sendError};
  const auto token = static_cast<EchoToken>(fake::replies.size());
  fake::replies.emplace_back();
  const std::optional<std::uint64_t> replyUs =
      echo.replyUs ? echo.replyUs
      : echo.reply ? std::optional<std::uint64_t>(*echo.reply * 1000ull)
                   : std::nullopt;
  EchoOutcome outcome;
  outcome.from = destination;
  if (echo.icmpError) {
    outcome.kind = EchoOutcome::Kind::kError;
    std::tie(outcome.type, outcome.code) = *echo.icmpError;
    outcome.from = echo.errorFrom;
  } else if (replyUs) {
    outcome.kind = EchoOutcome::Kind::kReply;
    outcome.roundTripUs = *replyUs;
    outcome.bytes = static_cast<std::uint32_t>(requestData.size());
    outcome.ttl = 64;
  }
  if (echo.doneAtOnce) {
    fake::replies.back() = outcome;
    return {SendState::kDone, 0, token};
  }
  if (echo.completes) {
    fake::replies.back() = outcome;
    event->signalled = true;
  }
  return {SendState::kPending, 0, token};
}

EchoOutcome ReadEchoOutcome(IcmpHandle, EchoToken token, std::span<std::uint8_t>) {
  Log("read reply");
  return token < fake::replies.size() ? fake::replies[token] : EchoOutcome{};
}

void CloseIcmp(IcmpHandle) { Log("close icmp"); }

void PauseUntil(std::uint64_t deadline) {
  Log("pause " + std::to_string((std::max(deadline, state.clockUs) - state.clockUs) / 1000));
  state.clockUs = std::max(deadline, state.clockUs);
  const auto late = state.pauseLateUs.find(state.pauses++);
  if (late != state.pauseLateUs.end()) state.clockUs += late->second;
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeoutMs) {
  Log("wait " + std::to_string(events.size()) + " " + std::to_string(timeoutMs));
  for (EventHandle event : events) {
    if (!event->signalled) {
      if (timeoutMs != kWaitForever) state.clockUs += timeoutMs * 1000ull;
      return false;
    }
  }
  for (EventHandle event : events) event->signalled = false;
  return true;
}

// The first signalled event, in their order; with none, the clock moves on
// to the end of the wait.
std::optional<std::size_t> WaitForAny(std::span<const EventHandle> events, std::uint64_t untilUs) {
  Log("wait any " + std::to_string(events.size()));
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (std::exchange(events[k]->signalled, false)) return k;
  }
  if (!StopRequested()) state.clockUs = std::max(state.clockUs, untilUs);
  return std::nullopt;
}

bool TakeSignal(EventHandle event) { return std::exchange(event->signalled, false); }

std::uint64_t MonotonicMicroseconds() { return state.clockUs; }

void SayLastSend() {}

bool StopRequested() { return state.stopAfterSends && state.sends >= *state.stopAfterSends; }

bool RunUnlessStopped(std::function<void()> work) {
  if (StopRequested()) return false;
  work();
  return true;
}

std::optional<std::u16string> SystemMessage(ErrorCode code) {
  const auto found = state.systemMessages.find(code);
  return found == state.systemMessages.end() ? std::nullopt : std::optional(found->second);
}

ErrorCode LastSystemError() { return state.lastSystemError; }

void WriteStandardError(std::u16string_view text) { state.standardError += text; }

std::optional<PipeHandle> OpenPipe(const std::u16string& pipename) {
  Log("open pipe " + std::string(pipename.begin(), pipename.end()));
  return state.pipeOpens ? std::optional(PipeHandle{3}) : std::nullopt;
}

bool SetMessageMode(PipeHandle) {
  Log("message mode");
  return state.messageMode;
}

bool WritePipe(PipeHandle, std::span<const std::uint8_t> message, std::uint32_t& bytesWritten) {
  Log("write " + std::to_string(message.size()));
  state.messages.emplace_back(message.begin(), message.end());
  bytesWritten = state.bytesWritten.value_or(static_cast<std::uint32_t>(message.size()));
  return state.writeSucceeds;
}

void FlushPipe(PipeHandle) { Log("flush"); }

}  // namespace varnel::platform
