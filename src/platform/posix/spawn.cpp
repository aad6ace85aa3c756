#include "platform/posix/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace varnel::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + '/' + path : path;
}

std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void FailChild(int statusFd) {
  const int error = errno;
  (void)!write(statusFd, &error, sizeof error);
  _exit(127);
}

// Runs in the grandchild, which init adopts once its parent exits, so the
// launcher leaves no zombie behind. Only async-signal-safe calls here.
[[noreturn]] void ExecDetached(const char* program, char* const* argv, const char* directory,
                               int statusFd) {
  if (setsid() < 0) FailChild(statusFd);
  if (directory && chdir(directory) != 0) FailChild(statusFd);
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) FailChild(statusFd);
  execve(program, argv, environ);
  FailChild(statusFd);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? Absolute(name) : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    if (IsExecutableFile(dir + '/' + name)) return Absolute(dir + '/' + name);
    start = end + 1;
  }
  return {};
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* directory) {
  std::vector<char*> argv = ArgvOf(args);
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(status[0]);
    const pid_t grandchild = fork();
    if (grandchild < 0) FailChild(status[1]);
    if (grandchild > 0) _exit(0);
    ExecDetached(program.c_str(), argv.data(), directory, status[1]);
  }
  close(status[1]);
  int childStatus = 0;
  const bool reaped = child > 0 && waitpid(child, &childStatus, 0) == child;
  int error = 0;
  ssize_t got;
  do {
    got = read(status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(status[0]);
  // The status pipe closes on a successful exec and carries errno otherwise.
  return reaped && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && got == 0;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = ArgvOf(args);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnel::platform
