// The launcher's process on Linux: started, named for StopPings, waited for
// and reaped.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "errors_reader.h"
#include "launcher_process.h"
#include "ping/report_format.h"
#include "poll_until.h"
#include "shortage.h"
#include "stop_list.h"

extern char** environ;

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

// The pidfd calls go through syscall() itself: the C library's wrappers are
// newer than the calls (glibc 2.36), and one release of its header declared
// them without C linkage. waitid's P_PIDFD is the kernel's 3 (Linux 5.4),
// which older C libraries do not name.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void PidfdSignal(int pidfd, int signal) {
  syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

constexpr auto kPidfdId = static_cast<idtype_t>(3);

// What the stop list holds for a launcher named by its PID: the PID made
// negative, below -1, which stands for none.
std::intptr_t PidReference(pid_t pid) { return -static_cast<std::intptr_t>(pid) - 1; }

// Children are reaped for this process, behind the library's back, when
// SIGCHLD is ignored or has SA_NOCLDWAIT: a launcher's PID may then pass to
// a stranger at any time.
bool ChildrenReapedForUs() {
  struct sigaction current;
  return sigaction(SIGCHLD, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
         (current.sa_flags & SA_NOCLDWAIT) != 0;
}

// Signals by PID only while `pid` is provably the library's own launcher:
// nobody reaps children behind the library's back, and waitid(WNOWAIT)
// finds this process's child `pid` still running. The library reaps its
// launcher only after it has released the launcher's stop entry, so the PID
// cannot pass to a stranger while a stop may still use it.
void SignalOwnChild(pid_t pid, int signal) {
  if (ChildrenReapedForUs()) return;
  siginfo_t info = {};
  if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
    kill(pid, signal);
  }
}

void Signal(int pidfd, pid_t pid, int signal) {
  if (pidfd >= 0) {
    PidfdSignal(pidfd, signal);
  } else {
    SignalOwnChild(pid, signal);
  }
}

// A pidfd for the launcher just started as `pid`, or -1 where the kernel
// cannot wait on one: before Linux 5.3 it has none (ENOSYS), and 5.3's
// waitid does not take one (EINVAL). One that names no child of this
// process belongs to a stranger that took the PID after the launcher had
// already ended and been reaped by someone else: `ended` is then set and no
// pidfd is kept.
int OpenPidfd(pid_t pid, bool& ended) {
  const int pidfd = PidfdOpen(pid);
  siginfo_t info = {};
  if (pidfd >= 0 && waitid(kPidfdId, pidfd, &info, WEXITED | WNOHANG | WNOWAIT) == 0) return pidfd;
  const int reason = errno;
  if (pidfd >= 0) close(pidfd);
  if (reason == ESRCH || reason == ECHILD) {
    ended = true;
    return -1;
  }
  ended = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
  return -1;
}

// The launcher, signalled and waited for through its pidfd, which names it
// and no other process: in a program whose children are reaped for it
// (SIGCHLD ignored, or a handler that waits for any child) its PID may
// belong to a stranger as soon as it has ended. Where the kernel has no
// usable pidfd, through its checked PID (SignalOwnChild).
//
// A stop asks the launcher to end early (SIGTERM), and it hands over what
// its run had by then; one that has not ended after kStopGrace is ended
// outright.
class PosixProcess : public Process {
 public:
  // `ended`: reaped already by someone else (ECHILD); it has ended all the
  // same, only its status is lost.
  PosixProcess(pid_t pid, int pidfd, bool ended, std::unique_ptr<StopEntry> stoppable,
               std::unique_ptr<ErrorsReader> errors)
      : pid_(pid),
        pidfd_(pidfd),
        stoppable_(std::move(stoppable)),
        ended_(ended),
        stops_(StopCount()),
        errors_(std::move(errors)) {
    if (ended_) stoppable_->Release();
  }
  ~PosixProcess() override {
    stoppable_->Release();
    if (pidfd_ >= 0) close(pidfd_);
  }
  bool Exited() override {
    if (!ended_) Reap(WNOHANG);
    if (!ended_ && (StopCount() != stops_ || stopAsked_)) {
      const auto now = Clock::now();
      if (!stopSeen_) stopSeen_ = now;
      if (now - *stopSeen_ >= kStopGrace) Terminate();
    }
    return ended_;
  }
  void Terminate() override {
    if (!ended_) Signal(pidfd_, pid_, SIGKILL);
  }
  // Never once reaped: its PID may be a stranger's by then.
  void Stop() override {
    const std::lock_guard held(reaping_);
    stopAsked_ = true;
    if (!ended_) Signal(pidfd_, pid_, SIGTERM);
  }
  int EndDescriptor() const override { return pidfd_; }
  // Sleeps on the pidfd where there is one, else looks every few
  // milliseconds; either way it looks at least each kStopLook, so that a
  // launcher that does not end when a stop asked it to is ended after the
  // grace (a stop from a signal handler wakes no one).
  bool WaitUntil(Clock::time_point deadline) override {
    while (!Exited() && Clock::now() < deadline) {
      pollfd end{pidfd_, POLLIN, 0};
      poll(&end, pidfd_ >= 0 ? 1 : 0, PollMs(deadline, pidfd_ >= 0 ? kStopLook : kNoPidfdLook));
    }
    return ended_;
  }
  std::optional<std::uint32_t> Wait() override {
    WaitUntil(Clock::time_point::max());
    return status_;
  }
  std::string CapturedErrors(Clock::time_point deadline) override {
    return errors_->Take(deadline);
  }

 private:
  // The launcher is first seen to have ended without being reaped; its stop
  // entry is released, and only then is it reaped, so its PID stays its own
  // for as long as a stop may use it.
  void Reap(int flags) {
    const idtype_t kind = pidfd_ >= 0 ? kPidfdId : P_PID;
    const id_t id = pidfd_ >= 0 ? static_cast<id_t>(pidfd_) : static_cast<id_t>(pid_);
    siginfo_t info = {};
    const int got = waitid(kind, id, &info, WEXITED | WNOWAIT | flags);
    if (got == 0 && info.si_pid == 0) return;
    if (got < 0 && errno == EINTR) return;
    stoppable_->Release();
    const std::lock_guard held(reaping_);
    if (got == 0 && waitid(kind, id, &info, WEXITED) == 0) {
      status_ = info.si_code == CLD_EXITED ? info.si_status : 0xFFFFFFFF;
    }
    ended_ = true;
  }

  pid_t pid_;
  int pidfd_;
  std::unique_ptr<StopEntry> stoppable_;
  std::atomic<bool> ended_ = false;
  std::atomic<bool> stopAsked_ = false;
  std::mutex reaping_;
  unsigned stops_;
  std::optional<Clock::time_point> stopSeen_;
  std::optional<std::uint32_t> status_;
  std::unique_ptr<ErrorsReader> errors_;
};

// Every signal but those that cannot be blocked, held off the thread that
// starts a launcher until the launcher can be named: a stop signal's handler
// then runs on another thread, where StopPings waits for the launcher, or
// here once it is named. The launcher starts with the mask as it was.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  const sigset_t& before() const { return before_; }

 private:
  sigset_t before_;
};

// The caller's environment, the launcher asked to say when it has sent its
// last request (report_format.h), which the run times the next launcher of
// its lane from, and asked for the extensions (extensions.h).
std::vector<char*> LauncherEnvironment(std::string& extensions) {
  static std::string progress = std::string(kProgressVariable) + "=1";
  const auto ours = [](std::string_view variable) {
    return variable.starts_with(std::string(kProgressVariable) + "=") ||
           variable.starts_with(std::string(kExtensionsVariable) + "=");
  };
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (!ours(*variable)) environment.push_back(*variable);
  }
  environment.push_back(progress.data());
  environment.push_back(extensions.data());
  environment.push_back(nullptr);
  return environment;
}

int Spawn(pid_t& pid, const std::string& launcher, char* const argv[], int errorsFd,
          const sigset_t& mask, std::string extensions) {
  const std::vector<char*> environment = LauncherEnvironment(extensions);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The stop signals wait, blocked, until the launcher takes them as its
  // request to hand over what it has: a terminal's Ctrl-C reaches the whole
  // process group, and one that came while the launcher was starting would
  // otherwise end it with the replies it was about to hold.
  sigset_t launcherMask = mask;
  sigaddset(&launcherMask, SIGINT);
  sigaddset(&launcherMask, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &launcherMask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int failed =
      posix_spawn(&pid, launcher.c_str(), &actions, &attributes, argv, environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed;
}

// The kernel stamps arriving packets only while some socket of the machine
// asks for stamps, and turns stamping on a moment after the first asks: a
// reply that arrives before then is stamped when its launcher reads it, late.
// Launchers that come and go would each be the first; one socket of this
// process, kept for its life, keeps stamping on for all of them.
void KeepArrivalStampsOn() {
  static const int keeper = [] {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return fd;
  }();
  (void)keeper;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors, StartError& error,
                                        const std::string& extensions) {
  char* argv[] = {const_cast<char*>(launcher.c_str()), const_cast<char*>(commandLine.c_str()),
                  nullptr};
  KeepArrivalStampsOn();
  auto reader = std::make_unique<ErrorsReader>(errors == LauncherErrors::kPassThrough);
  int reason = 0;
  if (!reader->Start(error.reason, reason)) {
    error.shortage = ShortageOf(reason);
    return nullptr;
  }
  const BlockedSignals blocked;
  auto stoppable = std::make_unique<StopEntry>();
  pid_t pid;
  if (const int failed =
          Spawn(pid, launcher, argv, reader->WriteEnd(), blocked.before(), extensions)) {
    error.reason = "cannot start " + launcher + ": " + std::strerror(failed);
    error.shortage = ShortageOf(failed);
    error.missing = failed == ENOENT || failed == ENOTDIR;
    return nullptr;
  }
  reader->CloseWriteEnd();
  bool ended = false;
  const int pidfd = OpenPidfd(pid, ended);
  stoppable->Hold(pidfd >= 0 ? pidfd : PidReference(pid));
  return std::make_unique<PosixProcess>(pid, pidfd, ended, std::move(stoppable), std::move(reader));
}

// Each launcher holds three descriptors while it runs (its report's
// connection, its errors' pipe, its pidfd) and two more while it starts;
// a quarter of the limit, and at least 256, stays the program's own.
std::size_t MostLaunchersAtOnce() {
  constexpr rlim_t kPerLauncher = 4, kLeft = 256, kFewest = 16, kMost = 256;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  const rlim_t left = std::max(kLeft, limit.rlim_cur / 4);
  const rlim_t room = limit.rlim_cur > left ? (limit.rlim_cur - left) / kPerLauncher : 0;
  return static_cast<std::size_t>(std::clamp(room, kFewest, kMost));
}

void StopLauncher(std::intptr_t launcher) {
  const int saved = errno;
  if (launcher >= 0) {
    PidfdSignal(static_cast<int>(launcher), SIGTERM);
  } else {
    SignalOwnChild(static_cast<pid_t>(-(launcher + 1)), SIGTERM);
  }
  errno = saved;
}

std::uintptr_t ThisThread() { return static_cast<std::uintptr_t>(pthread_self()); }

}  // namespace varnel::caller
