#include "ping/scheduled_batch.h"

#include <algorithm>
#include <memory>

#include "ping/error_message.h"
#include "ping/report_format.h"
#include "platform/clock.h"
#include "platform/progress.h"
#include "platform/stop_request.h"
#include "text/address_text.h"

namespace varnel {
namespace {

using platform::SendState;
using Kind = LauncherEvent::Kind;
using Why = LauncherEvent::Why;

// The service ends each request at its time-out, and the run reads it as
// lost then, its request free for the next send; one that the service has
// not ended this long after (Wine's has been seen not to) the run gives up
// itself, rather than be held, and leaves it to the service for good.
constexpr std::uint64_t kGraceUs = 200'000;

// A wait no longer than this may hold the sends told so far: a reply that
// comes meanwhile is told with its send, in one message rather than two.
constexpr std::uint64_t kHoldSendsUs = 10'000;

// Any other event waits for company no longer than this: at a fast pace the
// events of a few sends share one message, and the caller wakes once for
// them all rather than for each.
constexpr std::uint64_t kHoldEventsUs = 2'000;

// One request under way: the service writes its reply buffer and signals
// its event on its own schedule, so it stays at one place in memory.
struct Request {
  platform::EventHandle event = nullptr;
  std::vector<std::uint8_t> buffer;
  platform::EchoToken token = 0;
  std::size_t host = 0;
  std::uint32_t probe = 0;
  std::uint64_t giveUpUs = 0;
};

// The requests of runs that gave some up: never destroyed, not even at
// exit, since the service may still write into them.
std::vector<std::unique_ptr<Request>>& Abandoned() {
  static auto* kept = new std::vector<std::unique_ptr<Request>>;
  return *kept;
}

class ScheduledRun {
 public:
  ScheduledRun(platform::IcmpHandle icmp, const std::vector<PingInfo*>& pingList,
               std::uint32_t timeoutMs, const ScheduleSettings& settings, const EventSink& sink)
      : icmp_(icmp),
        pingList_(pingList),
        schedule_(pingList.size(),
                  timeoutMs == platform::kWaitForever ? UINT64_MAX : timeoutMs * 1000ull, settings,
                  platform::MonotonicMicroseconds()),
        sink_(sink) {}

  ScheduledRun(const ScheduledRun&) = delete;
  ScheduledRun& operator=(const ScheduledRun&) = delete;

  // A request that the service may still complete keeps its buffer and
  // event for as long as the process runs.
  ~ScheduledRun() {
    if (!abandoned_) {
      for (auto& request : requests_) platform::CloseEvent(request->event);
      return;
    }
    for (auto& request : requests_) Abandoned().push_back(std::move(request));
  }

  bool Run(std::span<const std::uint8_t> data) {
    bool saidLast = false;
    while (!platform::StopRequested()) {
      if (!saidLast && schedule_.Finished()) {
        platform::SayLastSend();
        saidLast = true;
      }
      const auto due = schedule_.NextDueUs();
      if (!due && pending_.empty()) break;
      const std::uint64_t now = platform::MonotonicMicroseconds();
      if (due && now >= *due) {
        Send(schedule_.Take(now), data);
        continue;
      }
      Tell(due);
      Collect(due.value_or(UINT64_MAX));
    }
    if (!saidLast) platform::SayLastSend();
    while (!pending_.empty()) Give(0, Why::kStopped);
    Tell(std::nullopt);
    return !abandoned_;
  }

 private:
  // Tells what happened since the last time, unless it may wait for what
  // comes by the send due next (`due`): sends alone for a short wait, any
  // event for as long as it stays young enough.
  void Tell(std::optional<std::uint64_t> due) {
    if (told_.empty()) return;
    if (due) {
      const std::uint64_t now = platform::MonotonicMicroseconds();
      const bool sendsAlone = std::ranges::all_of(
          told_, [](const LauncherEvent& event) { return event.kind == Kind::kSent; });
      if (sendsAlone && *due <= now + kHoldSendsUs) return;
      if (*due <= told_.front().atUs + kHoldEventsUs) return;
    }
    sink_(told_);
    told_.clear();
  }

  Request& Free() {
    if (free_.empty()) {
      auto request = std::make_unique<Request>();
      request->event = platform::CreateCompletionEvent();
      request->buffer.resize(pingList_.front()->replyBuffer.size());
      requests_.push_back(std::move(request));
      return *requests_.back();
    }
    Request& request = *free_.back();
    free_.pop_back();
    return request;
  }

  void Send(const ScheduledProbe& probe, std::span<const std::uint8_t> data) {
    PingInfo& target = *pingList_[probe.host];
    Request& request = Free();
    request.host = probe.host;
    request.probe = probe.probe;
    const auto timeoutMs = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(probe.timeoutUs / 1000, platform::kWaitForever));
    platform::SendResult sent;
    if (request.event) {
      sent =
          platform::SendEcho(icmp_, request.event, target.address, data, request.buffer, timeoutMs);
    }
    request.token = sent.token;
    target.familyNotPinged = sent.state == SendState::kFamilyNotPinged;
    Say(Kind::kSent, request);
    if (sent.state == SendState::kPending) {
      const std::uint64_t now = platform::MonotonicMicroseconds();
      request.giveUpUs = now + probe.timeoutUs + kGraceUs;
      pending_.push_back(&request);
      events_.push_back(request.event);
      return;
    }
    if (sent.state == SendState::kDone) {
      Complete(request);
    } else {
      if (sent.state == SendState::kFailed && request.event) {
        DiagnoseFailure(kIcmpSendCall, sent.error);
      }
      Say(Kind::kLost, request, nullptr,
          sent.state == SendState::kFamilyNotPinged ? Why::kFamily : Why::kRefused);
      schedule_.Refused(request.host, request.probe);
    }
    free_.push_back(&request);
  }

  // Waits until `untilUs` for one request to complete, and says it; gives
  // up those past their grace.
  void Collect(std::uint64_t untilUs) {
    std::uint64_t giveUp = UINT64_MAX;
    for (const Request* request : pending_) giveUp = std::min(giveUp, request->giveUpUs);
    const auto done = platform::WaitForAny(events_, std::min(untilUs, giveUp));
    if (done) {
      Request& request = *pending_[*done];
      Forget(*done);
      Complete(request);
      free_.push_back(&request);
      return;
    }
    const std::uint64_t now = platform::MonotonicMicroseconds();
    for (std::size_t k = pending_.size(); k-- > 0;) {
      if (pending_[k]->giveUpUs <= now) {
        abandoned_ = true;
        Give(k, Why::kTimedOut);
      }
    }
  }

  void Forget(std::size_t place) {
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(place));
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(place));
  }

  // Gives up the request at `place` without its completion: its buffer and
  // event stay with the service.
  void Give(std::size_t place, Why why) {
    Request& request = *pending_[place];
    Forget(place);
    abandoned_ = true;
    Say(Kind::kLost, request, nullptr, why);
    schedule_.Ended(request.host, request.probe, false);
  }

  void Complete(Request& request) {
    PingInfo& target = *pingList_[request.host];
    const platform::EchoOutcome outcome =
        platform::ReadEchoOutcome(icmp_, request.token, request.buffer);
    using Outcome = platform::EchoOutcome::Kind;
    if (outcome.kind == Outcome::kReply) {
      target.roundTripUs = outcome.roundTripUs;
      target.roundTripTime = static_cast<std::uint32_t>(outcome.roundTripUs / 1000);
    }
    schedule_.Ended(request.host, request.probe, outcome.kind == Outcome::kReply);
    const Kind kind = outcome.kind == Outcome::kReply   ? Kind::kReply
                      : outcome.kind == Outcome::kError ? Kind::kError
                                                        : Kind::kLost;
    Say(kind, request, &outcome);
  }

  void Say(Kind kind, const Request& request, const platform::EchoOutcome* outcome = nullptr,
           Why why = Why::kTimedOut) {
    LauncherEvent event;
    event.kind = kind;
    event.host = static_cast<std::uint16_t>(request.host);
    event.probe = request.probe;
    event.atUs = platform::MonotonicMicroseconds();
    event.why = why;
    if (outcome) {
      event.roundTripUs = outcome->roundTripUs;
      event.bytes = outcome->bytes;
      event.ttl = outcome->ttl;
      event.tos = outcome->tos;
      event.type = outcome->type;
      event.code = outcome->code;
      if (outcome->from) event.from = AddressText(*outcome->from);
    }
    if (event.from.empty() && (kind == Kind::kReply || kind == Kind::kError)) {
      event.from = AddressText(pingList_[request.host]->address);
    }
    told_.push_back(std::move(event));
  }

  platform::IcmpHandle icmp_;
  const std::vector<PingInfo*>& pingList_;
  ProbeSchedule schedule_;
  const EventSink& sink_;
  std::vector<std::unique_ptr<Request>> requests_;  // every one the run made
  std::vector<Request*> free_;
  std::vector<Request*> pending_;              // under way, in the order sent
  std::vector<platform::EventHandle> events_;  // theirs, in the same order
  std::vector<LauncherEvent> told_;            // not yet told
  bool abandoned_ = false;
};

}  // namespace

bool RunSchedule(platform::IcmpHandle icmp, const std::vector<PingInfo*>& pingList,
                 std::uint32_t timeoutMs, const ScheduleSettings& schedule,
                 std::span<const std::uint8_t> data, const EventSink& sink) {
  if (pingList.empty()) return true;
  return ScheduledRun(icmp, pingList, timeoutMs, schedule, sink).Run(data);
}

}  // namespace varnel
