/*
 * Finds programs and starts them without a shell. FindProgram turns a name into the absolute path
 * that the two start functions can take; both borrow their argument strings through ArgvOf and
 * pass on the launcher's own environment. SpawnDetached returns as soon as the start is settled,
 * while RunAndWait stays to collect the exit status.
 */
#include "platform/posix/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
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

// SpawnDetached changes directory before it executes, so a relative path would then be looked up
// in the wrong place. The path stays relative if getcwd fails.
std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + '/' + path : path;
}

// The pointers borrow from `args`, which must outlive the result unchanged. The closing null is
// the end mark that posix_spawn needs.
std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? Absolute(name) : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // An empty element means the current directory. The `<=` lets a trailing colon count as one:
  // "/bin:" tries /bin, then "." with `start` at 5, the length.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    if (IsExecutableFile(dir + '/' + name)) return Absolute(dir + '/' + name);
    start = end + 1;
  }
  return {};
}

// posix_spawn reports a failed chdir or exec as its own result, so the
// status is that of the real start. The child needs no reaping: the launcher
// ends at once and leaves it to init.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                  const char* directory) {
  std::vector<char*> argv = ArgvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // In its own session the program is out of reach of the terminal's Ctrl-C.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = ArgvOf(args);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal handler may interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnel::platform
