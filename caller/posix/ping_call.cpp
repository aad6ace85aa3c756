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
#include <string_view>

#include "ping_call.h"

extern char** environ;

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, int errors) : pid_(pid), errors_(errors) {}
  ~PosixProcess() override {
    if (errors_ >= 0) close(errors_);
  }
  bool Exited() override {
    if (!status_) Reap(WNOHANG);
    return status_.has_value();
  }
  void Terminate() override { kill(pid_, SIGKILL); }
  std::uint32_t Wait() override {
    while (!status_) Reap(0);
    return *status_;
  }
  // The launcher writes a few lines at most: far less than a pipe holds, so
  // it never waits for this read.
  std::string CapturedErrors() override {
    std::string text;
    char buffer[4096];
    for (ssize_t got; errors_ >= 0 && (got = read(errors_, buffer, sizeof buffer)) != 0;) {
      if (got > 0) text.append(buffer, got);
      if (got < 0 && errno != EINTR) break;
    }
    return text;
  }

 private:
  void Reap(int flags) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, flags);
    if (got == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0xFFFFFFFF;
    if (got < 0 && errno != EINTR) status_ = 0xFFFFFFFF;
  }
  pid_t pid_;
  int errors_;  // the read end of the captured standard error, or -1
  std::optional<std::uint32_t> status_;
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
  SocketServer(std::string dir, int fd) : dir_(std::move(dir)), path_(dir_ + "/report"), fd_(fd) {}
  ~SocketServer() override {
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
};

}  // namespace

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
  const char* temp = std::getenv("TMPDIR");
  std::string dir = std::string(temp && *temp ? temp : "/tmp") + "/varnel-ping-XXXXXX";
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
