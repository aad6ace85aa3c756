#include "ping/ping_batch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ping/error_message.h"
#include "ping/event_format.h"
#include "ping/probe_schedule.h"
#include "ping/report_format.h"
#include "ping/scheduled_batch.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/progress.h"
#include "platform/resolver.h"
#include "platform/standard_error.h"
#include "platform/stop_request.h"
#include "text/address_text.h"

namespace varnel {
namespace {

constexpr std::uint8_t kPayload[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                                     'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
                                     'W', 'X', 'Y', 'Z', '1', '2', '3', '4', '5', '6'};

void AppendAscii(std::u16string& line, std::string_view text) {
  line.append(text.begin(), text.end());
}

std::uint64_t NowMs() { return platform::MonotonicMicroseconds() / 1000; }

// The data of every request of the run: the original 32 bytes, or `size`
// bytes of that pattern repeated, or drawn at random (xorshift from the
// clock: it need only differ from run to run and from a pattern that a
// link could compress).
std::vector<std::uint8_t> RequestData(const WireSettings& wire) {
  std::vector<std::uint8_t> data(wire.size.value_or(sizeof kPayload));
  std::uint64_t state = platform::MonotonicMicroseconds() | 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!wire.randomData) {
      data[i] = kPayload[i % sizeof kPayload];
      continue;
    }
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    data[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return data;
}

// The settings of `wire` in the seam's words; nothing when a source is
// given that is no address.
std::optional<platform::EchoOptions> OptionsOf(const WireSettings& wire) {
  platform::EchoOptions options;
  options.ttl = wire.ttl;
  options.tos = wire.tos;
  options.dontFragment = wire.dontFragment;
  options.device = wire.device;
  options.mark = wire.mark;
  if (!wire.source.empty()) {
    options.source = platform::ResolveAnyFamily(wire.source);
    if (!options.source) return std::nullopt;
  }
  return options;
}

// Sets the service up as `wire` asks, saying why not where it cannot be.
bool SetUp(platform::IcmpHandle icmp, const WireSettings& wire) {
  if (!wire.ttl && !wire.tos && !wire.dontFragment && wire.source.empty() && wire.device.empty() &&
      !wire.mark) {
    return true;
  }
  const auto options = OptionsOf(wire);
  if (!options) {
    std::u16string line;
    AppendAscii(line, kDiagnosticHead);
    AppendAscii(line, "source " + wire.source + " is no address of this system\n");
    platform::WriteStandardError(line);
    return false;
  }
  const auto refused = platform::SetEchoOptions(icmp, *options);
  if (refused)
    DiagnoseFailure("SetEchoOptions(" + std::string(refused->setting) + ")", refused->error);
  return !refused;
}

using platform::SendState;

// A target without an event is not sent at all: without an event the
// platform would run the request synchronously and stall the batch.
platform::SendResult StartEcho(platform::IcmpHandle icmp, PingInfo& target,
                               std::span<const std::uint8_t> pingData, std::uint32_t timeout) {
  if (!target.hEvent) return {};
  const platform::SendResult sent = platform::SendEcho(icmp, target.hEvent, target.address,
                                                       pingData, target.replyBuffer, timeout);
  if (sent.state == SendState::kFailed) DiagnoseFailure(kIcmpSendCall, sent.error);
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

// The round-trip time of the request's first message, when it was its reply.
void Keep(PingInfo& target, const platform::EchoOutcome& outcome) {
  const bool answered = outcome.kind == platform::EchoOutcome::Kind::kReply;
  target.roundTripUs = answered ? std::optional(outcome.roundTripUs) : std::nullopt;
  target.roundTripTime =
      answered ? static_cast<std::uint32_t>(outcome.roundTripUs / 1000) : kNoReply;
}

}  // namespace

int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout,
              const WireSettings& wire, const EventSink& events, const ScheduleSettings& schedule) {
  if (pingList.empty()) return 0;
  const std::vector<std::uint8_t> pingData = RequestData(wire);

  platform::ErrorCode openError = 0;
  const platform::IcmpHandle icmp = platform::OpenIcmp(openError);
  if (!icmp) {
    DiagnoseFailure(kIcmpOpenCall, openError);
    return -1;
  }
  if (!SetUp(icmp, wire)) {
    platform::CloseIcmp(icmp);
    return -1;
  }
  if (events) {
    // As below, a service with a request still under way stays open.
    if (RunSchedule(icmp, pingList, timeout, schedule, pingData, events)) {
      platform::CloseIcmp(icmp);
    }
    return 0;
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
    Keep(target, done ? platform::ReadEchoOutcome(icmp, sent[i].token, target.replyBuffer)
                      : platform::EchoOutcome{});
    target.familyNotPinged = state == SendState::kFamilyNotPinged;
  }
  // The service may still complete a request that the wait gave up on, and
  // must not find the handle closed under it then (under Wine that ends the
  // launcher): such a handle is left open to the end of the process.
  if (std::ranges::all_of(completed, [](bool done) { return done; })) platform::CloseIcmp(icmp);
  return 0;
}

}  // namespace varnel
