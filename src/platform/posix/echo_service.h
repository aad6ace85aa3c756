#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/error_text.h"
#include "platform/icmp.h"

namespace varnel::platform::posix {

// An ICMP socket of one family as opened, or why it could not be.
struct EchoSocket {
  int fd = -1;
  int error = 0;
  bool raw = false;
};

// One socket of each family, IPv4's first.
using EchoSockets = std::array<EchoSocket, 2>;

// The ICMP echo service of this process, as Windows offers it: requests
// that complete in the background and signal an event. Linux has no
// background for it to run in: every blocking call of the seam
// (PauseUntil, WaitForAll, TakeSignal) serves it, reading the replies that
// have arrived and expiring requests, so that a round-trip time is taken
// when its reply arrives, never after time spent pacing later sends.
class EchoService {
 public:
  static EchoService& Instance();

  // Opens the sockets while the process still holds the privilege for a raw
  // one; Open takes them later.
  void OpenEarly();
  IcmpHandle Open(ErrorCode& error);
  void Close(IcmpHandle icmp);

  // Serves the open services until the monotonic `untilNs`, or until `done`
  // holds.
  void Serve(std::uint64_t untilNs, const std::function<bool()>& done);

 private:
  std::vector<IcmpHandle> services_;
  std::optional<EchoSockets> early_;  // the sockets OpenEarly made, not yet taken
};

}  // namespace varnel::platform::posix
