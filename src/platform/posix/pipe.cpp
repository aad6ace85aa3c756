#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "ping/report_format.h"
#include "platform/pipe.h"
#include "platform/posix/pipe_early.h"
#include "platform/progress.h"
#include "text/utf.h"

// The caller's "pipe" on Linux is a Unix-domain SOCK_SEQPACKET socket at the
// given path: one message is one packet, as on a message-mode named pipe.
namespace varnel::platform {

namespace {

// Connects without waiting: a server whose backlog is full (no free
// instance) fails at once, as a busy pipe does.
std::optional<PipeHandle> Connect(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return std::nullopt;
  }
  return PipeHandle{fd};
}

// The connection that OpenPipeEarly made, and the path it was made to; and
// the same connection once OpenPipe has handed it over, which a run that
// opened its pipe before sending still says its progress through.
std::optional<std::pair<std::string, PipeHandle>> early;
std::optional<PipeHandle> handedOver;

}  // namespace

void posix::OpenPipeEarly(const std::u16string& pipename) {
  const std::string path = Utf16ToUtf8(pipename);
  if (const auto pipe = Connect(path)) early.emplace(path, *pipe);
}

void SayLastSend() {
  const char* asked = std::getenv(std::string(kProgressVariable).c_str());
  const auto pipe = early ? std::optional(early->second) : handedOver;
  if (!pipe || !asked || std::string_view(asked) != "1") return;
  send(static_cast<int>(*pipe), kLastSendMark.data(), kLastSendMark.size(),
       MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::optional<PipeHandle> OpenPipe(const std::u16string& pipename) {
  const std::string path = Utf16ToUtf8(pipename);
  if (early && early->first == path) {
    handedOver = std::exchange(early, std::nullopt)->second;
    return handedOver;
  }
  return Connect(path);
}

bool SetMessageMode(PipeHandle pipe) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(static_cast<int>(pipe), SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
         type == SOCK_SEQPACKET;
}

bool WritePipe(PipeHandle pipe, std::span<const std::uint8_t> message,
               std::uint32_t& bytesWritten) {
  ssize_t sent;
  do {
    sent = send(static_cast<int>(pipe), message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  bytesWritten = sent < 0 ? 0 : static_cast<std::uint32_t>(sent);
  return sent >= 0;
}

// A packet is handed to the server whole by send; there is nothing to flush.
void FlushPipe(PipeHandle) {}

}  // namespace varnel::platform
