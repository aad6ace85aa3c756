#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "command_line_room.h"
#include "launcher_process.h"
#include "ping/report_format.h"
#include "stop_list.h"

extern char** environ;

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the launcher's standard error on a thread of its own, so that the
// launcher never waits for room in the pipe, and hands each piece on to the
// caller's own standard error when it passes through. The thread is started before
// the launcher: a thread that the system cannot give (EAGAIN under a
// process limit) fails the call before anything runs. A child that the
// launcher leaves behind may hold the pipe open for as long as it lives, so
// reading can be ended at a deadline.
class ErrorsReader {
 public:
  explicit ErrorsReader(bool passOn) : passOn_(passOn) {}
  ~ErrorsReader() {
    Stop();
    for (const int fd : {read_, write_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool Start(std::string& error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe for the launcher's errors: ") + std::strerror(errno);
      return false;
    }
    read_ = ends[0];
    write_ = ends[1];
    if (const int failed = pthread_create(&thread_, nullptr, &ErrorsReader::Run, this)) {
      error =
          std::string("cannot start a thread for the launcher's errors: ") + std::strerror(failed);
      return false;
    }
    running_ = true;
    return true;
  }
  int WriteEnd() const { return write_; }
  // The launcher holds its own copy once started.
  void CloseWriteEnd() {
    close(write_);
    write_ = -1;
  }
  std::string Take(Clock::time_point deadline) {
    {
      std::unique_lock lock(mutex_);
      if (deadline == Clock::time_point::max()) {
        ended_.wait(lock, [this] { return done_; });
      } else {
        ended_.wait_until(lock, deadline, [this] { return done_; });
      }
    }
    Stop();
    return text_;
  }

 private:
  static void* Run(void* self) {
    static_cast<ErrorsReader*>(self)->ReadToEnd();
    return nullptr;
  }
  void ReadToEnd() {
    char buffer[4096];
    for (;;) {
      pollfd ready[] = {{read_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(ready, 2, -1) < 0 && errno != EINTR) break;
      if (ready[1].revents) break;
      if (!ready[0].revents) continue;
      const ssize_t got = read(read_, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
      if (got < 0) continue;
      if (passOn_) PassOn(buffer, got);
      std::lock_guard lock(mutex_);
      text_.append(buffer, got);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }
  static void PassOn(const char* text, ssize_t size) {
    for (ssize_t wrote; size > 0; text += wrote, size -= wrote) {
      wrote = write(STDERR_FILENO, text, size);
      if (wrote < 0 && errno != EINTR) return;
      wrote = std::max<ssize_t>(wrote, 0);
    }
  }
  void Stop() {
    if (!running_) return;
    const char stop = 1;
    (void)!write(stop_[1], &stop, 1);
    pthread_join(thread_, nullptr);
    running_ = false;
  }

  bool passOn_;
  int read_ = -1, write_ = -1;
  int stop_[2] = {-1, -1};
  pthread_t thread_{};
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::string text_;
};

// The launcher, signalled and waited for through its pidfd, which names it
// and no other process: in a program whose children are reaped for it
// (SIGCHLD ignored, or a handler that waits for any child) its PID may
// belong to a stranger as soon as it has ended. Only a kernel without
// pidfds (before Linux 5.3) leaves the PID.
class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, int pidfd, std::unique_ptr<ErrorsReader> errors)
      : pid_(pid), pidfd_(pidfd), errors_(std::move(errors)) {
    if (pidfd_ >= 0) stoppable_.emplace(pidfd_);
  }
  ~PosixProcess() override {
    if (stoppable_) stoppable_->Release();
    if (pidfd_ >= 0) close(pidfd_);
  }
  bool Exited() override {
    if (!ended_) Reap(WNOHANG);
    return ended_;
  }
  void Terminate() override {
    if (ended_) return;
    if (pidfd_ >= 0) {
      pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
    } else {
      kill(pid_, SIGKILL);
    }
  }
  bool WaitUntil(Clock::time_point deadline) override {
    if (deadline == Clock::time_point::max()) {
      while (!ended_) Reap(0);
    }
    while (!Exited() && Clock::now() < deadline) poll(nullptr, 0, 10);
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
  // A launcher reaped by someone else (ECHILD) has ended all the same; only
  // its status is lost.
  void Reap(int flags) {
    siginfo_t info = {};
    const int got = pidfd_ >= 0 ? waitid(P_PIDFD, pidfd_, &info, WEXITED | flags)
                                : waitid(P_PID, pid_, &info, WEXITED | flags);
    if (got == 0 && info.si_pid == 0) return;
    if (got < 0 && errno == EINTR) return;
    if (got == 0) status_ = info.si_code == CLD_EXITED ? info.si_status : 0xFFFFFFFF;
    ended_ = true;
    if (stoppable_) stoppable_->Release();
  }
  pid_t pid_;
  int pidfd_;
  std::optional<StopEntry> stoppable_;
  bool ended_ = false;
  std::optional<std::uint32_t> status_;
  std::unique_ptr<ErrorsReader> errors_;
};

// A pidfd for the launcher just started as `pid`, or -1 where the kernel
// has none. One that names no child of this process belongs to a stranger
// that took the PID after the launcher had already ended and been reaped
// by someone else: `ended` is then set and no pidfd is kept.
int OpenPidfd(pid_t pid, bool& ended) {
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    ended = errno == ESRCH;
    return -1;
  }
  siginfo_t info = {};
  if (waitid(P_PIDFD, pidfd, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
    close(pidfd);
    ended = true;
    return -1;
  }
  return pidfd;
}

// As the launcher finds programs: an executable regular file, so that a
// directory of that name on PATH does not hide the launcher behind it.
bool IsProgram(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Beside(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1) + "varnel-launch";
}

std::string BesideThisProgram() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? Beside(std::string(self, length)) : "";
}

// The shared library that holds this code, where it is one: a program that
// loads the library from the folder it was shipped in finds the launcher
// shipped beside it. The main program's entry has no name, and one loaded
// by a relative path would depend on the current directory.
std::string BesideThisLibrary() {
  Dl_info info;
  link_map* library = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&DefaultLauncher), &info, reinterpret_cast<void**>(&library),
               RTLD_DL_LINKMAP) ||
      !library || !library->l_name || library->l_name[0] != '/') {
    return "";
  }
  return Beside(library->l_name);
}

std::string OnPath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    const std::string dir(rest.substr(0, colon));
    const std::string candidate = (dir.empty() ? "." : dir) + "/varnel-launch";
    if (IsProgram(candidate)) return candidate;
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return "";
}

// Polls `fd` for input in short steps so that the launcher's end is noticed.
bool WaitReadable(int fd, Process& launcher, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) return true;
    if (launcher.Exited()) return poll(&ready, 1, 0) > 0;
  }
  return false;
}

class SocketServer : public ReportServer {
 public:
  SocketServer(std::string dir, int fd)
      : dir_(std::move(dir)), path_(dir_ + "/report"), fd_(fd), served_(path_, dir_) {}
  ~SocketServer() override {
    served_.Release();
    close(fd_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& pipename() const override { return path_; }
  Report Receive(Process& launcher, Clock::time_point deadline) override {
    Report report;
    if (!WaitReadable(fd_, launcher, deadline)) return report;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return report;
    report.connected = true;
    if (WaitReadable(client, launcher, deadline)) {
      report.message.resize(2 * kReportSize);
      const ssize_t got = recv(client, report.message.data(), report.message.size(), 0);
      report.message.resize(got > 0 ? got : 0);
    }
    close(client);
    return report;
  }

 private:
  std::string dir_;
  std::string path_;
  int fd_;
  StopEntry served_;
};

}  // namespace

// The kernel takes one argument of at most 32 pages (MAX_ARG_STRLEN), its
// NUL included; the launcher's path is an argument of its own.
std::size_t CommandLineRoom(const std::string&) { return 32 * 4096 - 1; }

std::size_t CommandLineUnits(const std::string& text) { return text.size(); }

std::string DefaultLauncher() {
  const char* chosen = std::getenv("VARNEL_LAUNCH");
  if (chosen && *chosen) return chosen;
  for (const std::string& beside : {BesideThisLibrary(), BesideThisProgram()}) {
    if (!beside.empty() && IsProgram(beside)) return beside;
  }
  return OnPath();
}

std::unique_ptr<Process> Process::Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors, std::string& error) {
  char* argv[] = {const_cast<char*>(launcher.c_str()), const_cast<char*>(commandLine.c_str()),
                  nullptr};
  auto reader = std::make_unique<ErrorsReader>(errors == LauncherErrors::kPassThrough);
  if (!reader->Start(error)) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, reader->WriteEnd(), STDERR_FILENO);
  pid_t pid;
  const int failed = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    error = "cannot start " + launcher + ": " + std::strerror(failed);
    return nullptr;
  }
  reader->CloseWriteEnd();
  bool ended = false;
  const int pidfd = OpenPidfd(pid, ended);
  auto process = std::make_unique<PosixProcess>(pid, pidfd, std::move(reader));
  if (ended) process->Exited();
  return process;
}

void StopLauncher(std::intptr_t launcher) {
  pidfd_send_signal(static_cast<int>(launcher), SIGKILL, nullptr, 0);
}

void RemoveSocket(const char* socketPath, const char* dir) {
  unlink(socketPath);
  rmdir(dir);
}

// The socket lives in a directory of its own that only the current user may
// enter, so no one else can connect and hand over a false report.
std::unique_ptr<ReportServer> ReportServer::Create(std::string& error) {
  // The path travels as a field of the launcher's command line, where a "|"
  // would end it early.
  const char* temp = std::getenv("TMPDIR");
  const bool usable = temp && *temp && !std::strchr(temp, '|');
  std::string dir = std::string(usable ? temp : "/tmp") + "/varnel-ping-XXXXXX";
  if (!mkdtemp(dir.data())) {
    error = std::string("cannot make a private directory: ") + std::strerror(errno);
    return nullptr;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  auto server = std::make_unique<SocketServer>(dir, fd);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string& path = server->pipename();
  if (fd < 0 || path.size() >= sizeof address.sun_path) {
    error = "cannot make a socket at " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    error = "cannot serve " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return server;
}

}  // namespace varnel::caller
