#include "ping/ping_info.h"

#include <algorithm>

#include "platform/resolver.h"
#include "text/utf.h"

namespace varnel {

PingInfo::PingInfo(std::u16string host, bool anyFamily, std::size_t dataBytes)
    : replyBuffer(std::max(kReplyBufferSize, dataBytes + kReplyRecordRoom)),
      hEvent(platform::CreateCompletionEvent()),
      hostName(std::move(host)) {
  std::string utfAddress;
  WideToUtf8(hostName, utfAddress);
  // Windows resolves an empty name to the local machine, which would report
  // a time for a host that nobody named.
  if (!utfAddress.empty()) {
    address = anyFamily ? platform::ResolveAnyFamily(utfAddress).value_or(platform::IpAddress{})
                        : platform::ResolveIpv4(utfAddress).value_or(platform::Ipv4Address{});
  }
}

PingInfo::~PingInfo() { platform::CloseEvent(hEvent); }

}  // namespace varnel
