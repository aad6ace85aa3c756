#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "command_line_room.h"
#include "ping_call.h"
#include "posix/stop_list.h"

extern char** environ;

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

// Reads `fd` to its end on a thread of its own, so that the launcher never
// waits for room in the pipe; the text is shared with that thread, which may
// outlive the process object of a launcher that was never waited for.
class ErrorsReader {
 public:
  explicit ErrorsReader(int fd) : text_(std::make_shared<std::string>()) {
    thread_ = std::thread([fd, text = text_] {
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got > 0) text->append(buffer, got);
        if (got < 0 && errno != EINTR) break;
      }
      close(fd);
    });
  }
  ~ErrorsReader() {
    if (thread_.joinable()) thread_.detach();
  }
  std::string Take() {
    if (thread_.joinable()) thread_.join();
    return *text_;
  }

 private:
  std::shared_ptr<std::string> text_;
  std::thread thread_;
};

class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, int errors) : pid_(pid), running_(pid) {
    if (errors >= 0) errors_.emplace(errors);
  }
  bool Exited() override {
    if (!ended_) Reap(WNOHANG);
    return ended_;
  }
  void Terminate() override {
    if (!ended_) kill(pid_, SIGKILL);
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
  std::string CapturedErrors() override { return errors_ ? errors_->Take() : std::string(); }

 private:
  // A launcher reaped by someone else (ECHILD) has ended all the same; only
  // its status is lost.
  void Reap(int flags) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, flags);
    if (got == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0xFFFFFFFF;
    if (got == pid_ || (got < 0 && errno != EINTR)) {
      ended_ = true;
      running_.Release();
    }
  }
  pid_t pid_;
  StopEntry running_;
  bool ended_ = false;
  std::optional<std::uint32_t> status_;
  std::optional<ErrorsReader> errors_;
};

// As the launcher finds programs: an executable regular file, so that a
// directory of that name on PATH does not hide the launcher behind it.
bool IsProgram(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string BesideThisProgram() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  const std::string path(self, length);
  return path.substr(0, path.rfind('/') + 1) + "varnel-launch";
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
  const std::string beside = BesideThisProgram();
  if (!beside.empty() && IsProgram(beside)) return beside;
  return OnPath();
}

std::unique_ptr<Process> Process::Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors) {
  char* argv[] = {const_cast<char*>(launcher.c_str()), const_cast<char*>(commandLine.c_str()),
                  nullptr};
  int captured[2] = {-1, -1};
  if (errors == LauncherErrors::kCapture && pipe2(captured, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errors == LauncherErrors::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, captured[1], STDERR_FILENO);
  } else if (errors == LauncherErrors::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int failed = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (captured[1] >= 0) close(captured[1]);
  if (failed != 0) {
    if (captured[0] >= 0) close(captured[0]);
    return nullptr;
  }
  return std::make_unique<PosixProcess>(pid, captured[0]);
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
