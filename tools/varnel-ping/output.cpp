#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "text/shown_text.h"
#include "text/utf.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

void AppendEscape(std::string& out, char16_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[unit >> shift & 0xF];
}

// A host given as bytes that are not UTF-8 reaches us with each such byte
// as a lone surrogate (text/utf.h); JSON can only name it by its escape, so
// the output stays valid UTF-8 and still tells the bytes apart. Controls
// (C1 among them: U+009B starts a terminal sequence) and characters that
// cannot be seen are escaped too, for whoever reads the JSON on a screen.
std::string JsonString(const std::string& text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool pair = IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]);
    const char32_t code = pair ? 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00) : c;
    const std::size_t length = pair ? 2 : 1;
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsInvisible(code) ||
               ((IsHighSurrogate(c) || IsLowSurrogate(c)) && !pair)) {
      for (std::size_t k = 0; k < length; ++k) AppendEscape(out, units[i + k]);
    } else {
      out += Utf16ToUtf8(std::u16string_view(units).substr(i, length));
    }
    i += length - 1;
  }
  return out + "\"";
}

// Microseconds as milliseconds with three decimals.
std::string Milliseconds(double microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", microseconds / 1000);
  return text;
}

std::string Column(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::size_t HostWidth(const std::vector<std::string>& hosts) {
  std::size_t width = 4;
  for (const std::string& host : hosts) width = std::max(width, Shown(host).size());
  return width + 2;
}

// A time of microseconds as both JSON numbers: `name`_ms and `name`_us
// (rounded to the microsecond).
template <typename T>
std::string JsonTimes(const std::string& name, const std::optional<T>& microseconds) {
  if (!microseconds) return "\"" + name + "_ms\":null,\"" + name + "_us\":null";
  return "\"" + name + "_ms\":" + Milliseconds(double(*microseconds)) + ",\"" + name +
         "_us\":" + std::to_string(std::llround(double(*microseconds)));
}

}  // namespace

std::string FormatTable(const std::vector<std::string>& hosts,
                        const std::vector<std::uint32_t>& roundTripTimes,
                        const std::vector<bool>& unresolved, const std::vector<bool>& notPinged) {
  const std::size_t width = HostWidth(hosts);
  std::string table = Column("HOST", width) + "RTT\n";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    table += Column(Shown(hosts[i]), width);
    if (unresolved[i]) {
      table += "cannot resolve";
    } else if (notPinged[i]) {
      table += "not pinged here";
    } else if (roundTripTimes[i] == caller::kNoReply) {
      table += "no reply";
    } else {
      table += Milliseconds(roundTripTimes[i]) + " ms";
    }
    table += '\n';
  }
  return table;
}

std::string FormatJson(const std::vector<std::string>& hosts,
                       const std::vector<std::uint32_t>& roundTripTimes,
                       const std::vector<bool>& unresolved, const std::vector<bool>& notPinged) {
  std::string json = "[";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const bool answered = roundTripTimes[i] != caller::kNoReply;
    if (i > 0) json += ",";
    json += "{\"host\":" + JsonString(hosts[i]) + ",";
    json += JsonTimes("rtt", answered ? std::optional(roundTripTimes[i]) : std::nullopt);
    json += ",\"state\":";
    json += unresolved[i]  ? "\"unresolved\""
            : notPinged[i] ? "\"family not pinged\""
            : answered     ? "\"answered\""
                           : "\"no reply\"";
    json += "}";
  }
  return json + "]\n";
}

std::string FormatStatsJson(const std::vector<std::string>& hosts,
                            const std::vector<HostStats>& stats) {
  std::string json = "[";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const HostStats& s = stats[i];
    if (i > 0) json += ",";
    json += "{\"host\":" + JsonString(hosts[i]) + ",\"sent\":" + std::to_string(s.sent()) +
            ",\"received\":" + std::to_string(s.received()) +
            ",\"loss_percent\":" + std::to_string(s.lossPercent()) + "," +
            JsonTimes("min", s.min()) + "," + JsonTimes("avg", s.average()) + "," +
            JsonTimes("max", s.max()) + "}";
  }
  return json + "]\n";
}

std::string Shown(const std::string& host) { return Utf16ToUtf8(ShownText(Utf8ToUtf16(host))); }

}  // namespace varnel::ping_tool
