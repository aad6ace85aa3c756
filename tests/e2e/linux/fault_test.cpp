// The launcher under faults it must survive: no ICMP service, and pipe paths
// that name anything but a free message socket. Runs inside netns-run.
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "linux/nobody.h"
#include "linux/report_socket.h"
#include "ping/report_format.h"
#include "required_variable.h"
#include "varnel/ping_call.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFailed = 255;
using varnel::e2e::kNobody;
using varnel::e2e::NobodyMayPing;
using varnel::e2e::ReallyRoot;

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varnel-fault-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::all);
    path_ = (dir_ / "pipe").string();
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    fs::remove_all(dir_);
  }

  // Starts the launcher for `hosts` with the pipe at path_, as `uid`, its
  // standard error into dir_/stderr.
  pid_t Start(const std::string& hosts, int timeoutMs = 100, uid_t uid = 0) {
    return Run("ICMP|" + std::to_string(timeoutMs) + "|" + path_ + "|" + hosts, uid);
  }
  // Starts launcher_ with the command-line text `line`, as `uid`, with the
  // environment `envp`.
  pid_t Run(const std::string& line, uid_t uid, char* const* envp = environ) {
    const std::string err = (dir_ / "stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(fd, STDERR_FILENO);
      if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
        _exit(126);
      }
      char* const argv[] = {launcher_.data(), const_cast<char*>(line.c_str()), nullptr};
      execve(launcher_.c_str(), argv, envp);
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string StandardError() const {
    std::ifstream in(dir_ / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs a copy of the launcher that holds cap_net_raw from its file, as
  // the installed one does. False where the file system cannot hold it.
  bool UseCapableCopy() {
    launcher_ = (dir_ / "varnel-launch").string();
    fs::copy_file(VARNEL_LAUNCHER, launcher_);
    return std::system(("setcap cap_net_raw+ep " + launcher_).c_str()) == 0;
  }
  int Listen() {
    listener_ = varnel::e2e::ListenForReports(path_, 4);
    EXPECT_GE(listener_, 0) << std::strerror(errno);
    chmod(path_.c_str(), 0777);
    return listener_;
  }

  fs::path dir_;
  std::string path_;
  std::string launcher_ = VARNEL_LAUNCHER;
  int listener_ = -1;
};

// The capability lines of a process's status: inheritable, permitted,
// effective, bounding and ambient sets.
std::map<std::string, std::string> CapabilitySets(const std::string& status) {
  std::ifstream in(status);
  std::map<std::string, std::string> sets;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Cap")) sets[line.substr(0, 6)] = line.substr(line.find_last_of('\t') + 1);
  }
  return sets;
}

// Without datagram or raw ICMP sockets the batch says why once and the
// report still comes, every slot without a reply.
TEST_F(Fault, NoIcmpServiceStillReports) {
  if (!ReallyRoot()) GTEST_SKIP() << "needs real root to run the launcher as nobody";
  if (NobodyMayPing()) GTEST_SKIP() << "datagram ICMP sockets are open to nobody here";
  launcher_ = varnel::e2e::CopyForNobody(VARNEL_LAUNCHER, dir_);
  if (launcher_.empty()) GTEST_SKIP() << "no copy of the launcher that nobody may run: " << dir_;
  const int listener = Listen();
  const pid_t launcher = Start("127.0.0.1|127.0.0.2|", 100, kNobody);
  EXPECT_EQ(Wait(launcher), 0);
  const int client = accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  std::uint8_t message[2048];
  ASSERT_EQ(recv(client, message, sizeof message, 0), 1024);
  close(client);
  for (std::uint32_t slot : varnel::DecodeReport({message, 1024}, 256)) {
    EXPECT_EQ(slot, 0xFFFFFFFFu);
  }
  EXPECT_EQ(StandardError(),
            "PingBatch: pfnIcmpCreateFile failed with Operation not permitted\n\n");
}

// A launcher given cap_net_raw by its file uses it for its raw socket only:
// while its batch waits on a silent host it holds no capability in any set,
// and a program it launches gets none either.
TEST_F(Fault, FileCapabilityServesTheRawSocketOnly) {
  if (!ReallyRoot()) GTEST_SKIP() << "needs real root to run the launcher as nobody";
  if (!UseCapableCopy()) GTEST_SKIP() << "setcap cannot give a copy a file capability here";
  const int listener = Listen();
  const pid_t launcher = Start("127.0.0.1|" + varnel::e2e::SilentHost() + "|", 1000, kNobody);
  std::this_thread::sleep_for(400ms);
  const auto waiting = CapabilitySets("/proc/" + std::to_string(launcher) + "/status");
  EXPECT_EQ(Wait(launcher), 0) << StandardError();
  const int client = accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  std::uint8_t message[1024];
  ASSERT_EQ(recv(client, message, sizeof message, 0), 1024);
  close(client);
  const auto slots = varnel::DecodeReport(message, 2);
  EXPECT_LT(slots[0], 50u) << "the raw socket was not opened with the capability";
  EXPECT_EQ(slots[1], 0xFFFFFFFFu);

  const std::string caps = (dir_ / "caps").string();
  EXPECT_EQ(Wait(Run("||/bin/sh||" + dir_.string() + "|-c \"cat /proc/self/status > caps.part" +
                         " && mv caps.part " + caps + "\"",
                     kNobody)),
            0);
  for (int waited = 0; !fs::exists(caps) && waited < 500; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  const auto launched = CapabilitySets(caps);
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
    EXPECT_EQ(waiting.at(set), "0000000000000000") << "launcher, " << set;
    EXPECT_EQ(launched.at(set), "0000000000000000") << "launched program, " << set;
  }
}

// A program started through the privileged launcher gets the caller's
// environment whole, the variables that the C library's secure mode takes
// from a privileged program included.
TEST_F(Fault, LaunchedProgramGetsTheCallersWholeEnvironment) {
  if (!ReallyRoot()) GTEST_SKIP() << "needs real root to run the launcher as nobody";
  if (!UseCapableCopy()) GTEST_SKIP() << "setcap cannot give a copy a file capability here";
  const std::map<std::string, std::string> given = {
      {"TMPDIR", "/var/tmp/mine"}, {"TZDIR", "/opt/zones"},         {"NLSPATH", "/opt/nls/%N"},
      {"LOCPATH", "/opt/locales"}, {"LD_LIBRARY_PATH", "/opt/lib"}, {"RES_OPTIONS", "ndots:3"},
  };
  for (const auto& [name, value] : given) setenv(name.c_str(), value.c_str(), 1);
  const std::string seen = (dir_ / "env").string();
  const pid_t launcher =
      Run("||/bin/sh||" + dir_.string() + "|-c \"env > env.part && mv env.part " + seen + "\"",
          kNobody);
  for (const auto& [name, value] : given) unsetenv(name.c_str());
  EXPECT_EQ(Wait(launcher), 0) << StandardError();
  for (int waited = 0; !fs::exists(seen) && waited < 500; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream in(seen);
  std::map<std::string, std::string> environment;
  for (std::string line; std::getline(in, line);) {
    environment[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  for (const auto& [name, value] : given)
    EXPECT_EQ(environment[name], value) << name << fs::exists(seen) << environment.size();
}

// The environment reaches the launched program entry for entry as the
// caller gave it, with or without privilege: duplicates in their order (a
// program reads the first), entries without "=" and empty ones.
TEST_F(Fault, LaunchedProgramGetsTheEnvironmentEntryForEntry) {
  if (!ReallyRoot()) GTEST_SKIP() << "needs real root to run the launcher as nobody";
  if (!UseCapableCopy()) GTEST_SKIP() << "setcap cannot give a copy a file capability here";
  const std::vector<std::string> given = {
      "A=1", "A=2", "NO_EQUALS", "", "LD_LIBRARY_PATH=/opt", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (const std::string& entry : given) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  for (const uid_t uid : {uid_t(0), kNobody}) {
    SCOPED_TRACE(uid);
    // cp copies its own environment, as the kernel handed it over.
    const fs::path seen = dir_ / ("env-" + std::to_string(uid));
    EXPECT_EQ(Wait(Run("||/bin/cp||/|/proc/self/environ " + seen.string(), uid, envp.data())), 0)
        << StandardError();
    const auto written = [&] {
      std::error_code absent;
      const auto size = fs::file_size(seen, absent);
      return !absent && size > 0;
    };
    for (int waited = 0; !written() && waited < 500; ++waited) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    std::ifstream in(seen, std::ios::binary);
    std::vector<std::string> environment;
    for (std::string entry; std::getline(in, entry, '\0');) environment.push_back(entry);
    EXPECT_EQ(environment, given);
  }
}

// The user who started the launcher cannot take its raw socket once the
// capability is given up: another process of that user copies none of its
// descriptors while the batch waits.
TEST_F(Fault, RawSocketCannotBeTakenByTheSameUser) {
  // The taker's status where the kernel lacks a call it needs.
  constexpr int kNoSuchCall = 124;
  if (!ReallyRoot()) GTEST_SKIP() << "needs real root to run the launcher as nobody";
  if (!UseCapableCopy()) GTEST_SKIP() << "setcap cannot give a copy a file capability here";
  // Started through setpriv, which keeps root's saved id up to the exec, the
  // launcher gains no capability it did not hold, and the kernel leaves it
  // open to its user's ptrace: only the launcher's own choice closes it.
  const std::string line = "ICMP|1000|" + path_ + "|" + varnel::e2e::SilentHost() + "|";
  const pid_t launcher = fork();
  if (launcher == 0) {
    execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
           launcher_.c_str(), line.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(300ms);
  const pid_t taker = fork();
  if (taker == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, launcher, 0));
    int taken = 0;
    for (int fd = 0; pidfd >= 0 && fd < 64; ++fd) {
      if (syscall(SYS_pidfd_getfd, pidfd, fd, 0) >= 0) {
        ++taken;
      } else if (errno == ENOSYS) {
        _exit(kNoSuchCall);
      }
    }
    _exit(pidfd >= 0 ? taken : errno == ENOSYS ? kNoSuchCall : 125);
  }
  const int outcome = Wait(taker);
  Wait(launcher);
  if (outcome == kNoSuchCall) GTEST_SKIP() << "this kernel has no pidfd_getfd (Linux 5.6)";
  EXPECT_EQ(outcome, 0) << "descriptors copied out of the launcher";
}

TEST_F(Fault, PathsThatAreNoSocketGetNothing) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  } const cases[] = {
      {"regular file", [](const std::string& p) { std::ofstream(p) << "keep me"; }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0666); }},
      {"dangling link", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    c.make(path_);
    // A reader on the FIFO would see anything written into it.
    const int fifo = c.make == cases[2].make ? open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const auto before = fs::symlink_status(path_).type();
    EXPECT_EQ(Wait(Start("127.0.0.1|")), kFailed);
    EXPECT_EQ(fs::symlink_status(path_).type(), before);
    if (c.make == cases[0].make) {
      std::ifstream in(path_);
      std::string content;
      std::getline(in, content);
      EXPECT_EQ(content, "keep me");
    }
    if (fifo >= 0) {
      char byte;
      EXPECT_LE(read(fifo, &byte, 1), 0);
      close(fifo);
    }
    EXPECT_FALSE(fs::exists(path_ + ".gone"));
  }
}

TEST_F(Fault, ServerGoneBeforeTheReport) {
  const int listener = Listen();
  const pid_t launcher = Start(varnel::e2e::SilentHost() + "|", 400);
  std::this_thread::sleep_for(100ms);
  close(listener);
  listener_ = -1;
  EXPECT_EQ(Wait(launcher), kFailed);
}

// One attempt only: a pipe that appears after the launcher looked is never
// used, and the failure comes at once.
// The launcher tries the pipe once, some 10 ms after it starts. The pipe
// appears later, while a launcher that waited for it would still be waiting,
// and would then connect.
TEST_F(Fault, PipeThatAppearsLaterIsNotWaitedFor) {
  const pid_t launcher = Start("127.0.0.1|", 100);
  std::this_thread::sleep_for(300ms);
  const int listener = Listen();
  EXPECT_EQ(Wait(launcher), kFailed);
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
}

}  // namespace
