// Preloaded into the launcher to make it slow to read, as a busy machine
// would: every read from an ICMP socket that has a packet waiting first
// sleeps kLateMs. The packet's arrival time is not changed by that.
// The C library's checked inline wrappers would collide with these
// definitions of the same names.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

namespace {

constexpr long kLateMs = 150;

void LateIfIcmp(int fd, int flags) {
  int protocol = 0;
  socklen_t length = sizeof protocol;
  if ((flags & MSG_ERRQUEUE) || getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 ||
      protocol != IPPROTO_ICMP) {
    return;
  }
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, 0) != 1) return;
  const timespec late{0, kLateMs * 1'000'000};
  nanosleep(&late, nullptr);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  static const auto next = Next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
  LateIfIcmp(fd, flags);
  return next(fd, message, flags);
}

extern "C" ssize_t recvfrom(int fd, void* buffer, size_t size, int flags, sockaddr* from,
                            socklen_t* fromLength) {
  static const auto next =
      Next<ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*)>("recvfrom");
  LateIfIcmp(fd, flags);
  return next(fd, buffer, size, flags, from, fromLength);
}
