#include "ping/ping_mode.h"

namespace varnel {

int RunPingMode(const std::u16string&) {
  return -1;
}

}  // namespace varnel
