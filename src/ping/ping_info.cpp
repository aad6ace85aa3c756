#include "ping/ping_info.h"

#include <algorithm>
#include <memory>

#include "platform/resolver.h"
#include "platform/stop_request.h"
#include "text/utf.h"

namespace varnel {
namespace {

// An address written out, which the resolver reads without asking anyone.
bool IsAddressLiteral(const std::string& text) {
  return text.find(':') != std::string::npos ||
         std::ranges::all_of(text, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

PingInfo::PingInfo(std::u16string host, bool anyFamily, std::size_t dataBytes)
    : replyBuffer(std::max(kReplyBufferSize, dataBytes + kReplyRecordRoom)),
      hEvent(platform::CreateCompletionEvent()),
      hostName(std::move(host)) {
  std::string utfAddress;
  WideToUtf8(hostName, utfAddress);
  // Windows resolves an empty name to the local machine, which would report
  // a time for a host that nobody named.
  if (utfAddress.empty()) return;
  // A lookup may take the resolver's whole time-out; a stop that comes
  // meanwhile leaves this host, and every later one, unresolved.
  auto found = std::make_shared<platform::IpAddress>();
  const auto lookUp = [found, utfAddress, anyFamily] {
    *found = anyFamily ? platform::ResolveAnyFamily(utfAddress).value_or(platform::IpAddress{})
                       : platform::ResolveIpv4(utfAddress).value_or(platform::Ipv4Address{});
  };
  if (IsAddressLiteral(utfAddress)) {
    lookUp();
  } else if (!platform::RunUnlessStopped(lookUp)) {
    return;
  }
  address = *found;
}

PingInfo::~PingInfo() { platform::CloseEvent(hEvent); }

}  // namespace varnel
