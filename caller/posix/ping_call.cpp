#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "command_line_room.h"
#include "icmp_refusal.h"
#include "launcher_process.h"
#include "ping/report_format.h"
#include "poll_until.h"
#include "shortage.h"
#include "stop_list.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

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
    // An empty or relative element names the current directory, whatever
    // it is when the ping runs.
    if (!dir.empty() && dir[0] == '/' && IsProgram(dir + "/varnel-launch")) {
      return dir + "/varnel-launch";
    }
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return "";
}

// Waits for input on `fd`, or for the launcher's end: asleep on both where
// the launcher has a pidfd, else looking for its end every few
// milliseconds.
bool WaitReadable(int fd, Process& launcher, Clock::time_point deadline) {
  const int end = launcher.EndDescriptor();
  while (Clock::now() < deadline) {
    pollfd ready[] = {{fd, POLLIN, 0}, {end, POLLIN, 0}};
    poll(ready, end >= 0 ? 2 : 1, PollMs(deadline, end >= 0 ? kStopLook : kNoPidfdLook * 2));
    if (ready[0].revents != 0) return true;
    if (launcher.Exited()) return poll(ready, 1, 0) > 0;
  }
  return false;
}

class SocketServer : public ReportServer {
 public:
  SocketServer(std::string dir, int fd)
      : dir_(std::move(dir)), path_(dir_ + "/report"), fd_(fd), served_(path_, dir_) {}
  ~SocketServer() override { Unlisten(); }
  const std::string& pipename() const override { return path_; }
  Report Receive(Process& launcher, Clock::time_point deadline, const Progress& progress) override {
    Report report;
    if (!WaitReadable(fd_, launcher, deadline)) return report;
    if (progress.connected) progress.connected();
    // Out of descriptors, the connection waits in the backlog, its report
    // with it, while another thread of this process may free one.
    const auto giveUp = std::min(deadline, Clock::now() + kDescriptorWait);
    int client, reason = 0;
    while ((client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
      reason = errno;
      if (ShortageOf(reason) != StartError::Shortage::kDescriptors || Clock::now() >= giveUp) break;
      poll(nullptr, 0, 10);
    }
    if (client < 0) {
      report.outOfDescriptors = ShortageOf(reason) == StartError::Shortage::kDescriptors;
      return report;
    }
    // The launcher takes one connection: the socket and its folder go at
    // once, rather than holding a descriptor for as long as it runs.
    Unlisten();
    report.connected = true;
    report.message.resize(2 * kReportSize);
    while (WaitReadable(client, launcher, deadline)) {
      const ssize_t got = recv(client, report.message.data(), report.message.size(), 0);
      const bool mark = got == static_cast<ssize_t>(kLastSendMark.size()) &&
                        std::memcmp(report.message.data(), kLastSendMark.data(), got) == 0;
      if (got > 0 && TookExtensions({report.message.data(), std::size_t(got)}, report, progress))
        continue;
      if (got > 0 && ToldEvent({report.message.data(), std::size_t(got)}, progress)) continue;
      if (!mark) {
        report.message.resize(got > 0 ? got : 0);
        close(client);
        return report;
      }
    }
    report.message.clear();
    close(client);
    return report;
  }

 private:
  void Unlisten() {
    if (fd_ < 0) return;
    served_.Release();
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string path_;
  int fd_;
  StopEntry served_;
};

}  // namespace

bool LaunchersTellEvents() { return true; }

// The launcher's clock is CLOCK_MONOTONIC, as the steady clock is here.
std::chrono::steady_clock::time_point LauncherTime(std::uint64_t atUs) {
  return Clock::time_point(std::chrono::microseconds(atUs));
}

std::uint64_t LauncherClockUs(Clock::time_point at) {
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
  return static_cast<std::uint64_t>(since.count());
}

// The kernel takes one argument of at most 32 pages (MAX_ARG_STRLEN), its
// NUL included; the launcher's path is an argument of its own.
std::size_t CommandLineRoom(const std::string&) { return 32 * 4096 - 1; }

std::size_t CommandLineUnits(const std::string& text) { return text.size(); }

bool IsRefusal(const std::string& reason) {
  return reason == std::strerror(EPERM) || reason == std::strerror(EACCES);
}

std::string DefaultLauncher() {
  const char* chosen = std::getenv("VARNEL_LAUNCH");
  if (chosen && *chosen) return chosen;
  for (const std::string& beside : {BesideThisLibrary(), BesideThisProgram()}) {
    if (!beside.empty() && IsProgram(beside)) return beside;
  }
  return OnPath();
}

void RemoveSocket(const char* socketPath, const char* dir) {
  unlink(socketPath);
  rmdir(dir);
}

// The socket lives in a directory of its own that only the current user may
// enter, so no one else can connect and hand over a false report.
std::unique_ptr<ReportServer> ReportServer::Create(StartError& error) {
  // The path travels as a field of the launcher's command line, where a "|"
  // would end it early.
  const char* temp = std::getenv("TMPDIR");
  const bool usable = temp && *temp && !std::strchr(temp, '|');
  std::string dir = std::string(usable ? temp : "/tmp") + "/varnel-ping-XXXXXX";
  if (!mkdtemp(dir.data())) {
    error.reason = std::string("cannot make a private directory: ") + std::strerror(errno);
    return nullptr;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int reason = errno;
    rmdir(dir.c_str());
    error.reason = "cannot make a socket: " + std::string(std::strerror(reason));
    error.shortage = ShortageOf(reason);
    return nullptr;
  }
  auto server = std::make_unique<SocketServer>(dir, fd);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string& path = server->pipename();
  if (path.size() >= sizeof address.sun_path) {
    error.reason = "cannot make a socket at " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    error.reason = "cannot serve " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return server;
}

}  // namespace varnel::caller
