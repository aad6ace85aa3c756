#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace varnel::e2e {

// The user that tests run the launcher as when it must hold no privilege.
inline constexpr uid_t kNobody = 65534;

// Root of the machine, not of a user namespace, where other users' ids are
// not mapped.
inline bool ReallyRoot() {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return getuid() == 0 && inside == 0 && outside == 0 && count == 4294967295u;
}

// True when this network namespace lets nobody's group open datagram ICMP
// sockets, so that nobody can ping without any privilege.
inline bool NobodyMayPing() {
  std::ifstream range("/proc/sys/net/ipv4/ping_group_range");
  unsigned low = 1, high = 0;
  range >> low >> high;
  return low <= kNobody && kNobody <= high;
}

// Whether `path` can be reached and run by nobody: each folder above it
// lets others search it. A clone in root's home (mode 700) cannot.
inline bool NobodyReaches(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::path dir = fs::absolute(path).parent_path();; dir = dir.parent_path()) {
    const auto perms = fs::status(dir, error).permissions();
    if (error || (perms & fs::perms::others_exec) == fs::perms::none) return false;
    if (dir == dir.root_path()) return true;
  }
}

// A copy of the program at `program` in `dir` (which nobody can reach), for
// a test that runs it as nobody wherever the build lies; empty when it
// cannot be made.
inline std::string CopyForNobody(const std::string& program, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path copy = dir / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (!error)
    fs::permissions(copy,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
  return error || !NobodyReaches(copy) ? "" : copy.string();
}

}  // namespace varnel::e2e
