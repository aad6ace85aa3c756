#include "lanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "event_mail.h"
#include "lane_plan.h"
#include "launcher_count.h"
#include "launcher_process.h"
#include "launcher_run.h"
#include "ping_command_line.h"
#include "round_book.h"
#include "stop_list.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How long a lane short of descriptors or processes waits for the program
// to free some, where no launcher of the process runs that would.
constexpr std::chrono::seconds kShortageWait{2};

// How often a wait for room to start looks for a stop: a signal handler
// cannot wake it.
constexpr std::chrono::milliseconds kStopLook{5};

// How far ahead the lanes' first slot lies: time for each to start. A lane
// that starts later still keeps to its slots, from a later one.
constexpr std::chrono::milliseconds kLaneStart{3};

// How long before its first slot a lane of a later wave starts: more than
// a launcher takes to start (Wine's take a tenth of a second).
constexpr std::chrono::milliseconds kLaneLead{250};

class Lanes {
 public:
  Lanes(const Sweep& sweep, const RoundTaker& taker, const EventSink& events)
      : sweep_(sweep),
        taker_(taker),
        events_(events),
        book_(sweep.addresses.size(), sweep.rounds.count, sweep.rounds.retries),
        aimed_(sweep.stop, [this] {
          asked_ = true;
          mail_.Ring();
        }) {}

  ~Lanes() { waiters_.clear(); }

  PingResult Run() {
    const auto fits = [this](std::span<const std::size_t> hosts) {
      std::vector<std::string> named;
      for (std::size_t host : hosts) named.push_back(sweep_.addresses[host]);
      return HostsPerRun(named, sweep_.launcher) == named.size();
    };
    const std::vector<LanePlan> plan =
        PlanLanes(sweep_.addresses.size(), sweep_.rounds.count, microseconds(sweep_.interval),
                  MostLaunchersAtOnce(), fits);
    if (sweep_.rounds.count == 0 && plan.size() > MostLaunchersAtOnce()) {
      PingResult refused;
      refused.error = "a run without end takes at most " +
                      std::to_string(MostLaunchersAtOnce() * kMaxHosts) + " hosts here";
      return refused;
    }
    const Clock::time_point start = Clock::now() + kLaneStart;
    std::size_t started = 0;
    for (;;) {
      // Each lane starts a little before its first slot.
      while (started < plan.size() && !failure_ && Going() &&
             Clock::now() >= start + plan[started].first - kLaneLead) {
        StartLane(plan[started++], start);
      }
      const bool startsLeft = started < plan.size() && !failure_ && Going();
      if (!startsLeft && AllEnded()) break;
      if (!Going()) StopAll();
      const Clock::time_point next =
          startsLeft ? start + plan[started].first - kLaneLead : Clock::time_point::max();
      mail_.WaitUntil(Going() ? next : Clock::now() + kStopLook);
      Deliver();
    }
    waiters_.clear();
    Deliver();
    return Ended();
  }

 private:
  struct Lane {
    std::vector<std::size_t> hosts;  // the places of its hosts among the sweep's
    std::unique_ptr<LauncherRun> run = std::make_unique<LauncherRun>();
    std::atomic<bool> ended = false;
  };

  ScheduleSettings LaneSchedule(const LanePlan& plan, Clock::time_point start) {
    const Rounds& rounds = sweep_.rounds;
    const auto interval = static_cast<std::uint64_t>(microseconds(sweep_.interval).count());
    const std::size_t lanes = plan.lanes;
    const std::uint64_t longest = (sweep_.addresses.size() + lanes - 1) / lanes * lanes * interval;
    ScheduleSettings schedule;
    schedule.intervalUs = lanes * interval;
    schedule.rounds = rounds.count;
    schedule.periodUs = std::max(static_cast<std::uint64_t>(rounds.period.count()), longest);
    if (rounds.count == 1) {
      schedule.retries = rounds.retries;
      schedule.backoffPermille = static_cast<std::uint32_t>(std::lround(rounds.backoff * 1000));
    }
    if (plan.shared) schedule.firstUs = LauncherClockUs(start + plan.first);
    return schedule;
  }

  // Starts a lane once the process has room for its launcher; short of
  // descriptors or processes, it waits a while for some to be freed.
  void StartLane(const LanePlan& plan, Clock::time_point start) {
    auto& lane = *lanes_.emplace_back(std::make_unique<Lane>());
    lane.hosts = plan.hosts;
    std::vector<std::string> hosts;
    for (std::size_t host : lane.hosts) hosts.push_back(sweep_.addresses[host]);
    Extensions asked = sweep_.asked;
    asked.schedule = LaneSchedule(plan, start);
    while (LaunchersRunning() >= MostLaunchersAtOnce() && WaitAWhile()) {
    }
    const Clock::time_point giveUp = Clock::now() + kShortageWait;
    for (StartError::Shortage shortage;;) {
      shortage = StartError::Shortage::kNone;
      if (lane.run->Start(sweep_.launcher, hosts, sweep_.timeoutMs, sweep_.errors, asked,
                          sweep_.stops, shortage)) {
        break;
      }
      const bool waitable = LaunchersRunning() > 0 || Clock::now() < giveUp;
      if (shortage == StartError::Shortage::kNone || !waitable || !WaitAWhile()) {
        if (Going()) failure_ = lane.run->result();
        lanes_.pop_back();
        return;
      }
      lane.run = std::make_unique<LauncherRun>();
    }
    LauncherBegan();
    Wait(lane);
  }

  bool WaitAWhile() {
    mail_.WaitUntil(Clock::now() + kStopLook);
    Deliver();
    return Going();
  }

  // The lane's launcher is waited for on a thread of its own, which hands
  // what it tells to the run's thread as it comes.
  void Wait(Lane& lane) {
    const auto finish = [this, &lane] {
      Progress progress;
      progress.taken = [this](const Extensions& taken) { resolutionUs_ = taken.resolutionUs; };
      progress.events = [this, &lane](std::span<const LauncherEvent> told) {
        std::vector<HeardEvent> heard;
        for (const LauncherEvent& event : told) {
          if (event.host < lane.hosts.size()) heard.push_back({event, lane.hosts[event.host]});
        }
        mail_.Post(heard);
      };
      lane.run->Finish(sweep_.deadline, progress);
      if (!lane.run->result().delivered) failed_ = true;
      LauncherEnded();
      lane.ended = true;
      mail_.Ring();
    };
    try {
      waiters_.emplace_back(finish);
    } catch (const std::system_error&) {
      finish();
    }
  }

  bool AllEnded() const {
    return std::ranges::all_of(lanes_, [](const auto& lane) { return lane->ended.load(); });
  }

  // Neither this process's pings nor this call were stopped.
  bool Unstopped() const { return StopCount() == sweep_.stops && !asked_; }

  bool Going() const { return Unstopped() && !failed_ && !failure_ && !stopping_; }

  void StopAll() {
    if (stopping_) return;
    stopping_ = true;
    for (const auto& lane : lanes_) lane->run->Stop();
  }

  // Hands on what the lanes told, then the rounds that have ended.
  void Deliver() {
    mail_.Deliver([this](const HeardEvent& heard) {
      const PingEvent event = book_.Take(heard.told, heard.host);
      if (events_ && event.round < wantedRounds_) events_(event);
    });
    // The last round waits for the lanes' ends, and carries their errors.
    // Once stopped, a round that ends is one that the stop ended.
    while (book_.Handed() < wantedRounds_ && (!book_.AtLast() || AllEnded()) && Unstopped() &&
           !stopping_) {
      auto round = book_.TakeEnded();
      if (!round) return;
      Hand(std::move(*round));
    }
  }

  void Hand(PingResult round) {
    const std::uint64_t number = book_.Handed() - 1;
    round.resolution = microseconds(resolutionUs_.load());
    if (AllEnded()) {
      for (const auto& lane : lanes_) round.launcherErrors += lane->run->result().launcherErrors;
      if (!lanes_.empty()) round.exitCode = lanes_.back()->run->result().exitCode;
    }
    // No further round once the taker says so: those begun still end and
    // are handed over, then the lanes stop.
    if (!taker_(number, std::move(round)) && wantedRounds_ == UINT64_MAX) {
      wantedRounds_ = book_.Begun();
    }
    if (book_.Handed() >= wantedRounds_) StopAll();
  }

  // How the run ended, once every lane has.
  PingResult Ended() {
    const bool stopped = !Unstopped();
    std::string errors;
    for (const auto& lane : lanes_) {
      const PingResult& result = lane->run->result();
      errors += result.launcherErrors;
      if (!failure_ && !result.delivered && !stopped) failure_ = result;
    }
    if (failure_) {
      PingResult failed = std::move(*failure_);
      failed.delivered = false;
      failed.launcherErrors = errors;
      return failed;
    }
    while (stopped && book_.Handed() < wantedRounds_) {
      auto round = book_.TakeStopped();
      if (!round) break;
      Hand(std::move(*round));
    }
    PingResult ended;
    ended.launcherErrors = errors;
    ended.status = stopped ? Status::kStopped : Status::kSuccess;
    ended.delivered = !stopped;
    if (stopped) ended.error = "the ping was stopped";
    const bool allHanded = wantedRounds_ != UINT64_MAX || book_.Handed() == sweep_.rounds.count;
    if (!stopped && !allHanded) {
      ended.status = Status::kNoReport;
      ended.delivered = false;
      ended.error = "the launchers ended before their rounds did";
    }
    return ended;
  }

  const Sweep& sweep_;
  const RoundTaker& taker_;
  const EventSink& events_;
  RoundBook book_;
  EventMail mail_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::jthread> waiters_;
  std::atomic<bool> failed_ = false;
  std::atomic<std::uint32_t> resolutionUs_ = 1000;
  std::optional<PingResult> failure_;
  bool stopping_ = false;
  std::uint64_t wantedRounds_ = UINT64_MAX;
  std::atomic<bool> asked_ = false;  // a stop of this call alone
  // Last: it may run until it is gone, and reads the members above.
  std::stop_callback<std::function<void()>> aimed_;
};

}  // namespace

PingResult SweepInLanes(const Sweep& sweep, const RoundTaker& rounds, const EventSink& events) {
  return Lanes(sweep, rounds, events).Run();
}

}  // namespace varnel::caller
