/*
 * Tests whether a graphical display answers by opening a stream connection to it and closing it at
 * once, without sending any data. WAYLAND_DISPLAY and DISPLAY are turned into a socket path or a
 * host and port, and X11 is tried only when Wayland does not connect. Both routes end in one
 * helper that bounds the wait, and a variable that is unset, empty or malformed counts as no
 * display.
 */
#include "platform/posix/display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace varnel::platform::posix {
namespace {

constexpr int kConnectMs = 2000;

// Connects without waiting longer than kConnectMs: a display behind a dead
// tunnel must not hold the launch.
bool Connects(int family, const sockaddr* address, socklen_t length) {
  const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd ready{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A failed attempt also wakes poll, so SO_ERROR must tell success from refusal. A timeout
    // makes poll return 0, which counts as not connected.
    connected = poll(&ready, 1, kConnectMs) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return connected;
}

bool ConnectsToPath(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // An equal size is refused too, which leaves at least one byte of the zeroed array after the
  // path to terminate it.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return Connects(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

bool ConnectsToHost(const std::string& host, int port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    connected = Connects(a->ai_family, a->ai_addr, a->ai_addrlen);
  }
  freeaddrinfo(found);
  return connected;
}

bool WaylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  if (*name == '/') return ConnectsToPath(name);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && ConnectsToPath(std::string(runtime) + "/" + name);
}

// DISPLAY is [host]:number[.screen]: a local display listens on a Unix
// socket, a remote one (ssh forwarding: localhost:10) on TCP 6000 + number.
bool X11Reachable() {
  const char* value = std::getenv("DISPLAY");
  if (!value || !*value) return false;
  const std::string display = value;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // With "localhost:10.0" the colon is at 9 and the dot at 12, so two characters are taken, "10",
  // and the port is 6010. Without a dot the count is huge and substr stops at the end of the
  // string.
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  if (host.empty() || host == "unix") return ConnectsToPath("/tmp/.X11-unix/X" + number);
  return ConnectsToHost(host, 6000 + std::atoi(number.c_str()));
}

}  // namespace

bool DisplayReachable() { return WaylandReachable() || X11Reachable(); }

}  // namespace varnel::platform::posix
