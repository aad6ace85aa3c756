#include "fakes/fake_platform.h"

#include <cstring>
#include <utility>

#include "platform/error_text.h"
#include "platform/icmp.h"
#include "platform/pipe.h"
#include "platform/resolver.h"

namespace varnel::fake {
namespace {

Platform state;

// Events are heap flags; the address of each is its handle.
std::map<const std::uint8_t*, std::uint32_t> repliesInBuffer;
std::uint32_t lastError = 0;
int icmpHandle = 0;

std::optional<std::u16string> Copy(const char16_t* text) {
  return text ? std::optional<std::u16string>(text) : std::nullopt;
}

std::string Dotted(platform::Ipv4Address address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

void Log(std::string call) { state.calls.push_back(std::move(call)); }

}  // namespace

Platform& Reset() {
  repliesInBuffer.clear();
  lastError = 0;
  return state = Platform{};
}

Platform& Get() { return state; }

}  // namespace varnel::fake

namespace varnel::platform {

using fake::Log;
using fake::state;

bool ShellExecuteOpen(const ShellRequest& execInfo) {
  state.launches.push_back({fake::Copy(execInfo.lpVerb), fake::Copy(execInfo.lpFile),
                            fake::Copy(execInfo.lpParameters), fake::Copy(execInfo.lpDirectory),
                            execInfo.nShow});
  return state.shellAccepts;
}

Answer AskYesNo(const std::u16string& text, const std::u16string& caption) {
  state.questions.push_back({text, caption});
  return state.answer;
}

std::u16string QuestionValue(std::u16string_view value) { return std::u16string(value); }

void StartSockets() { Log("start sockets"); }

std::optional<Ipv4Address> ResolveIpv4(const std::string& utf8Host) {
  Log("resolve " + utf8Host);
  const auto found = state.hosts.find(utf8Host);
  return found == state.hosts.end() ? std::nullopt : std::optional(found->second);
}

EventHandle CreateCompletionEvent() { return state.eventsCreate ? new bool(false) : nullptr; }

void CloseEvent(EventHandle event) { delete static_cast<bool*>(event); }

IcmpHandle OpenIcmp() {
  Log("open icmp");
  if (state.icmpOpenError) fake::lastError = *state.icmpOpenError;
  return state.icmpOpenError ? nullptr : &fake::icmpHandle;
}

std::uint32_t SendEcho(IcmpHandle, EventHandle event, Ipv4Address destination,
                       std::span<const std::uint8_t> requestData,
                       std::span<std::uint8_t> replyBuffer, std::uint32_t timeout) {
  Log("send " + fake::Dotted(destination) + " " +
      std::string(requestData.begin(), requestData.end()) + " " +
      std::to_string(replyBuffer.size()) + " " + std::to_string(timeout));
  const fake::Echo echo = state.echoes[destination];
  if (echo.sendError) {
    fake::lastError = *echo.sendError;
    return 0;
  }
  if (echo.completes) {
    const EchoReplyHead head{0, echo.status, echo.roundTripTime};
    std::memcpy(replyBuffer.data(), &head, sizeof head);
    fake::repliesInBuffer[replyBuffer.data()] = echo.replies;
    *static_cast<bool*>(event) = true;
  }
  fake::lastError = kErrorIoPending;
  return 0;
}

std::uint32_t ParseReplies(std::span<std::uint8_t> replyBuffer) {
  Log("parse");
  return fake::repliesInBuffer[replyBuffer.data()];
}

void CloseIcmp(IcmpHandle) { Log("close icmp"); }

std::uint32_t LastError() { return fake::lastError; }

void PauseUntil(std::uint64_t deadline) {
  Log("pause " + std::to_string((deadline - state.clockUs) / 1000));
  state.clockUs = deadline;
}

bool WaitForAll(std::span<const EventHandle> events, std::uint32_t timeout) {
  Log("wait " + std::to_string(events.size()) + " " + std::to_string(timeout));
  for (EventHandle event : events) {
    if (!*static_cast<bool*>(event)) {
      if (timeout != kWaitForever) state.clockUs += timeout * 1000ull;
      return false;
    }
  }
  for (EventHandle event : events) *static_cast<bool*>(event) = false;
  return true;
}

bool TakeSignal(EventHandle event) { return std::exchange(*static_cast<bool*>(event), false); }

std::uint64_t MonotonicMicroseconds() { return state.clockUs; }

std::optional<std::u16string> SystemMessage(std::uint32_t code) {
  const auto found = state.systemMessages.find(code);
  return found == state.systemMessages.end() ? std::nullopt : std::optional(found->second);
}

void WriteStandardError(std::u16string_view text) { state.standardError += text; }

std::optional<PipeHandle> OpenPipe(const std::u16string& pipename) {
  Log("open pipe " + std::string(pipename.begin(), pipename.end()));
  return state.pipeOpens ? std::optional<PipeHandle>(3) : std::nullopt;
}

bool SetMessageMode(PipeHandle) {
  Log("message mode");
  return state.messageMode;
}

bool WritePipe(PipeHandle, std::span<const std::uint8_t> message, std::uint32_t& cbWritten) {
  Log("write " + std::to_string(message.size()));
  state.messages.emplace_back(message.begin(), message.end());
  cbWritten = state.bytesWritten.value_or(static_cast<std::uint32_t>(message.size()));
  return state.writeSucceeds;
}

void FlushPipe(PipeHandle) { Log("flush"); }

}  // namespace varnel::platform
