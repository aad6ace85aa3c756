#include "ping/ping_batch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ping/error_message.h"
#include "ping/report_format.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/progress.h"
#include "platform/standard_error.h"
#include "platform/stop_request.h"

namespace varnel {
namespace {

constexpr std::uint8_t kPayload[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                                     'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
                                     'W', 'X', 'Y', 'Z', '1', '2', '3', '4', '5', '6'};

void AppendAscii(std::u16string& line, std::string_view text) {
  line.append(text.begin(), text.end());
}

void Diagnose(std::string_view call, platform::ErrorCode error) {
  std::u16string line;
  AppendAscii(line, kDiagnosticHead);
  AppendAscii(line, call);
  AppendAscii(line, kFailedWith);
  line += GetErrorMessage(error);
  line += u"\n";
  platform::WriteStandardError(line);
}

std::uint64_t NowMs() { return platform::MonotonicMicroseconds() / 1000; }

// How late a send may come before the schedule moves with it: a pause that
// ends a little late keeps the schedule.
constexpr std::uint64_t kLateSendUs = 1000;

using platform::SendState;

// A target without an event is not sent at all: without an event the
// platform would run the request synchronously and stall the batch.
platform::SendResult StartEcho(platform::IcmpHandle icmp, PingInfo& target,
                               std::span<const std::uint8_t> pingData, std::uint32_t timeout) {
  if (!target.hEvent) return {};
  const platform::SendResult sent = platform::SendEcho(icmp, target.hEvent, target.address,
                                                       pingData, target.replyBuffer, timeout);
  if (sent.state == SendState::kFailed) Diagnose(kIcmpSendCall, sent.error);
  return sent;
}

// The platform waits for at most kMaxWaitEvents at once: larger batches wait
// group by group against one shared deadline. A request that has not
// completed by then counts as unanswered.
std::vector<bool> WaitForCompletion(const std::vector<platform::EventHandle>& events,
                                    std::uint32_t timeout) {
  const std::uint64_t deadline = NowMs() + timeout;
  std::vector<bool> completed;
  for (std::size_t first = 0; first < events.size(); first += platform::kMaxWaitEvents) {
    const std::size_t count = std::min(platform::kMaxWaitEvents, events.size() - first);
    const std::span<const platform::EventHandle> group(events.data() + first, count);
    std::uint32_t remaining = timeout;
    if (timeout != platform::kWaitForever) {
      const std::uint64_t now = NowMs();
      remaining = now < deadline ? static_cast<std::uint32_t>(deadline - now) : 0;
    }
    const bool all = platform::WaitForAll(group, remaining);
    for (platform::EventHandle event : group) {
      completed.push_back(all || platform::TakeSignal(event));
    }
  }
  return completed;
}

}  // namespace

int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout) {
  if (pingList.empty()) return 0;
  std::uint8_t pingData[sizeof kPayload];
  std::memcpy(pingData, kPayload, sizeof kPayload);

  platform::ErrorCode openError = 0;
  const platform::IcmpHandle icmp = platform::OpenIcmp(openError);
  if (!icmp) {
    Diagnose(kIcmpOpenCall, openError);
    return -1;
  }

  // A request that failed at once can never be signalled: it is left out of
  // the wait rather than holding it to the time-out.
  std::vector<platform::SendResult> sent;
  std::vector<platform::EventHandle> handles;
  // One schedule rather than a pause after each send: a pause overshoots by
  // up to a timer tick, and the overshoots would add up. A send that comes
  // late (the process was not run in time) moves the schedule, rather than
  // the next ones catching up closer than the spacing.
  std::uint64_t due = platform::MonotonicMicroseconds();
  for (PingInfo* target : pingList) {
    // Asked to end early, the batch sends no more and hands over what it has.
    if (platform::StopRequested()) {
      sent.emplace_back();
      continue;
    }
    const std::uint64_t now = platform::MonotonicMicroseconds();
    if (now > due + kLateSendUs) due = now;
    due += kSendSpacingUs;
    sent.push_back(StartEcho(icmp, *target, pingData, timeout));
    if (sent.back().state == SendState::kPending) handles.push_back(target->hEvent);
    if (sent.size() == pingList.size()) platform::SayLastSend();
    platform::PauseUntil(due);
  }

  const std::vector<bool> completed = WaitForCompletion(handles, timeout);
  for (std::size_t i = 0, waited = 0; i < pingList.size(); ++i) {
    const SendState state = sent[i].state;
    const bool done =
        state == SendState::kDone || (state == SendState::kPending && completed[waited++]);
    PingInfo& target = *pingList[i];
    target.roundTripUs =
        done ? platform::ReadEchoReply(icmp, sent[i].token, target.replyBuffer) : std::nullopt;
    target.roundTripTime =
        target.roundTripUs ? static_cast<std::uint32_t>(*target.roundTripUs / 1000) : kNoReply;
    target.familyNotPinged = state == SendState::kFamilyNotPinged;
  }
  // The service may still complete a request that the wait gave up on, and
  // must not find the handle closed under it then (under Wine that ends the
  // launcher): such a handle is left open to the end of the process.
  if (std::ranges::all_of(completed, [](bool done) { return done; })) platform::CloseIcmp(icmp);
  return 0;
}

}  // namespace varnel
