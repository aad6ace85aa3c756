/*
 * Requests Winsock 2.0; a repeated call only raises Winsock's use count.
 */
#include <winsock2.h>

#include "platform/sockets.h"

namespace varnel::platform {

void StartSockets() {
  WSADATA wsaData;
  WSAStartup(MAKEWORD(2, 0), &wsaData);
}

}  // namespace varnel::platform
