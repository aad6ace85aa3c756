#include "output.h"

#include <algorithm>

#include "ping_call.h"

namespace varnel::ping_tool {
namespace {

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatTable(const std::vector<std::string>& hosts,
                        const std::vector<std::uint32_t>& roundTripTimes) {
  std::size_t width = 4;
  for (const std::string& host : hosts) width = std::max(width, host.size());
  std::string table = "HOST" + std::string(width - 4 + 2, ' ') + "RTT\n";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    table += hosts[i] + std::string(width - hosts[i].size() + 2, ' ');
    table += roundTripTimes[i] == caller::kNoReply ? "no reply"
                                                   : std::to_string(roundTripTimes[i]) + " ms";
    table += '\n';
  }
  return table;
}

std::string FormatJson(const std::vector<std::string>& hosts,
                       const std::vector<std::uint32_t>& roundTripTimes) {
  std::string json = "[";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"host\":" + JsonString(hosts[i]) + ",\"rtt_ms\":";
    json += roundTripTimes[i] == caller::kNoReply ? "null" : std::to_string(roundTripTimes[i]);
    json += "}";
  }
  return json + "]\n";
}

}  // namespace varnel::ping_tool
