#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace varnel::e2e {

// A caller's report socket at `path`, as the library serves one, that a
// test accepts launchers' connections on itself; -1 when it cannot be made.
inline int ListenForReports(const std::string& path, int backlog) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    return -1;
  }
  return fd;
}

}  // namespace varnel::e2e
