#include "output.h"

#include <algorithm>

#include "ping_call.h"
#include "text/utf.h"

namespace varnel::ping_tool {
namespace {

void AppendEscape(std::string& out, char16_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[unit >> shift & 0xF];
}

// A host given as bytes that are not UTF-8 reaches us with each such byte
// as a lone surrogate (text/utf.h); JSON can only name it by its escape, so
// the output stays valid UTF-8 and still tells the bytes apart.
std::string JsonString(const std::string& text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() &&
                      units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF && !pair)) {
      AppendEscape(out, c);
    } else {
      out += Utf16ToUtf8(std::u16string_view(units).substr(i, pair ? 2 : 1));
      i += pair;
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
