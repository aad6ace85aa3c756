#pragma once

#include <array>
#include <cstdint>

namespace varnel::platform {

// An IPv4 address in network byte order, as sockaddr_in's sin_addr holds it.
using Ipv4Address = std::array<std::uint8_t, 4>;

}  // namespace varnel::platform
