#include "ping/ping_batch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ping/error_message.h"
#include "ping/event_format.h"
#include "ping/report_format.h"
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
  if (!wire.source.empty()) {
    options.source = platform::ResolveAnyFamily(wire.source);
    if (!options.source) return std::nullopt;
  }
  return options;
}

// Sets the service up as `wire` asks, saying why not where it cannot be.
bool SetUp(platform::IcmpHandle icmp, const WireSettings& wire) {
  if (!wire.ttl && !wire.tos && !wire.dontFragment && wire.source.empty() && wire.device.empty()) {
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
  if (refused) Diagnose("SetEchoOptions(" + std::string(refused->setting) + ")", refused->error);
  return !refused;
}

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

// The round-trip time of the request's first message, when it was its reply.
void Keep(PingInfo& target, const platform::EchoOutcome& outcome) {
  const bool answered = outcome.kind == platform::EchoOutcome::Kind::kReply;
  target.roundTripUs = answered ? std::optional(outcome.roundTripUs) : std::nullopt;
  target.roundTripTime =
      answered ? static_cast<std::uint32_t>(outcome.roundTripUs / 1000) : kNoReply;
}

// A run that says each request's events as they come: the replies that
// arrive while later requests are still to be sent are read and said at
// once, and the run ends as soon as every request has completed.
class StreamedBatch {
 public:
  StreamedBatch(platform::IcmpHandle icmp, const std::vector<PingInfo*>& pingList,
                std::uint32_t timeout, const EventSink& sink)
      : icmp_(icmp), pingList_(pingList), timeout_(timeout), sink_(sink), sent_(pingList.size()) {}

  // Returns whether every request completed, so that the service may close.
  bool Run(std::span<const std::uint8_t> pingData) {
    std::uint64_t due = platform::MonotonicMicroseconds();
    for (std::size_t host = 0; host < pingList_.size(); ++host) {
      if (platform::StopRequested()) break;
      const std::uint64_t now = platform::MonotonicMicroseconds();
      if (now > due + kLateSendUs) due = now;
      due += kSendSpacingUs;
      Send(host, pingData);
      if (host + 1 == pingList_.size()) break;
      Collect(due);
      platform::PauseUntil(due);
    }
    platform::SayLastSend();
    const std::uint64_t now = platform::MonotonicMicroseconds();
    Collect(timeout_ == platform::kWaitForever ? UINT64_MAX : now + timeout_ * 1000ull);
    for (std::size_t host : pending_) Say(LauncherEvent::Kind::kLost, host);
    return pending_.empty();
  }

 private:
  void Send(std::size_t host, std::span<const std::uint8_t> pingData) {
    PingInfo& target = *pingList_[host];
    const platform::SendResult sent = StartEcho(icmp_, target, pingData, timeout_);
    sent_[host] = sent;
    target.familyNotPinged = sent.state == SendState::kFamilyNotPinged;
    Say(LauncherEvent::Kind::kSent, host);
    if (sent.state == SendState::kPending) {
      pending_.push_back(host);
      events_.push_back(target.hEvent);
    } else if (sent.state == SendState::kDone) {
      Complete(host);
    } else {
      Say(LauncherEvent::Kind::kLost, host);
    }
  }

  // Says each request that completes until `untilUs`, or until none is
  // under way.
  void Collect(std::uint64_t untilUs) {
    while (!pending_.empty()) {
      const auto done = platform::WaitForAny(events_, untilUs);
      if (!done) return;
      const std::size_t host = pending_[*done];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(*done));
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(*done));
      Complete(host);
    }
  }

  void Complete(std::size_t host) {
    PingInfo& target = *pingList_[host];
    const platform::EchoOutcome outcome =
        platform::ReadEchoOutcome(icmp_, sent_[host].token, target.replyBuffer);
    Keep(target, outcome);
    using Kind = platform::EchoOutcome::Kind;
    const auto kind = outcome.kind == Kind::kReply   ? LauncherEvent::Kind::kReply
                      : outcome.kind == Kind::kError ? LauncherEvent::Kind::kError
                                                     : LauncherEvent::Kind::kLost;
    Say(kind, host, &outcome);
  }

  void Say(LauncherEvent::Kind kind, std::size_t host,
           const platform::EchoOutcome* outcome = nullptr) {
    LauncherEvent event;
    event.kind = kind;
    event.host = static_cast<std::uint16_t>(host);
    event.atUs = platform::MonotonicMicroseconds();
    if (outcome) {
      event.roundTripUs = outcome->roundTripUs;
      event.bytes = outcome->bytes;
      event.ttl = outcome->ttl;
      event.tos = outcome->tos;
      event.type = outcome->type;
      event.code = outcome->code;
      if (outcome->from) event.from = AddressText(*outcome->from);
    }
    if (event.from.empty() && kind != LauncherEvent::Kind::kSent &&
        kind != LauncherEvent::Kind::kLost) {
      event.from = AddressText(pingList_[host]->address);
    }
    sink_(event);
  }

  platform::IcmpHandle icmp_;
  const std::vector<PingInfo*>& pingList_;
  std::uint32_t timeout_;
  const EventSink& sink_;
  std::vector<platform::SendResult> sent_;
  std::vector<std::size_t> pending_;           // the hosts whose requests are under way
  std::vector<platform::EventHandle> events_;  // theirs, in the same order
};

}  // namespace

int PingBatch(const std::vector<PingInfo*>& pingList, std::uint32_t timeout,
              const WireSettings& wire, const EventSink& events) {
  if (pingList.empty()) return 0;
  const std::vector<std::uint8_t> pingData = RequestData(wire);

  platform::ErrorCode openError = 0;
  const platform::IcmpHandle icmp = platform::OpenIcmp(openError);
  if (!icmp) {
    Diagnose(kIcmpOpenCall, openError);
    return -1;
  }
  if (!SetUp(icmp, wire)) {
    platform::CloseIcmp(icmp);
    return -1;
  }
  if (events) {
    // As below, a service with a request still under way stays open.
    if (StreamedBatch(icmp, pingList, timeout, events).Run(pingData)) platform::CloseIcmp(icmp);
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
