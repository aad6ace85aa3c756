#include "address_range.h"

#include "text/address_text.h"

#include <charconv>
#include <string_view>
#include <tuple>
#include <utility>

namespace varnel::ping_tool {
namespace {

// A number of up to `max` in decimal digits and nothing else.
std::optional<std::uint32_t> Decimal(std::string_view text, std::uint32_t max) {
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 3) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// A dotted IPv4 address of four decimal parts, as a number.
std::optional<std::uint32_t> Address(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = Decimal(text.substr(0, dot), 255);
    if (!value) return std::nullopt;
    address = address << 8 | *value;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The first and the last address of a CIDR block, as fping takes them.
std::optional<std::pair<std::uint32_t, std::uint32_t>> Block(const std::string& cidr,
                                                             std::string& error) {
  const std::size_t slash = cidr.find('/');
  const auto network = Address(std::string_view(cidr).substr(0, slash));
  const auto bits = Decimal(std::string_view(cidr).substr(slash + 1), 32);
  if (slash == std::string::npos || !network || !bits || *bits == 0) {
    error = "--generate takes a CIDR range of an IPv4 address and 1 to 32 bits, not " + cidr;
    return std::nullopt;
  }
  const std::uint32_t mask = *bits == 32 ? 0xFFFFFFFF : ~(0xFFFFFFFFu >> *bits);
  std::uint32_t first = *network & mask, last = first | ~mask;
  if (*bits < 31) ++first, --last;
  return std::pair(first, last);
}

// An IPv6 address as two halves, for the few sums a range needs on every
// system (a 32-bit one has no 128-bit integer).
struct Wide {
  std::uint64_t high = 0, low = 0;
  friend auto operator<=>(const Wide&, const Wide&) = default;
};

std::optional<std::uint32_t> Hex(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 4) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The groups of hex on one side of "::", in order.
std::optional<std::vector<std::uint32_t>> Groups(std::string_view text) {
  std::vector<std::uint32_t> groups;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    const auto group = Hex(text.substr(0, colon));
    if (!group) return std::nullopt;
    groups.push_back(*group);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    if (text.empty()) return std::nullopt;
  }
  return groups;
}

// An IPv6 address of eight groups of hex, a run of them written "::" once.
std::optional<Wide> Address6(std::string_view text) {
  const std::size_t gap = text.find("::");
  const auto head = Groups(text.substr(0, gap));
  const auto tail = gap == std::string_view::npos ? std::optional(std::vector<std::uint32_t>())
                                                  : Groups(text.substr(gap + 2));
  const bool twice =
      gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos;
  if (!head || !tail || twice) return std::nullopt;
  const std::size_t given = head->size() + tail->size();
  if (gap == std::string_view::npos ? given != 8 : given > 7) return std::nullopt;
  std::vector<std::uint32_t> groups = *head;
  groups.resize(8 - tail->size());
  groups.insert(groups.end(), tail->begin(), tail->end());
  Wide address;
  for (std::size_t k = 0; k < 8; ++k) {
    std::uint64_t& half = k < 4 ? address.high : address.low;
    half = half << 16 | groups[k];
  }
  return address;
}

std::string Text6(Wide address) {
  platform::IpAddress ip;
  ip.family = platform::Family::kIpv6;
  for (std::size_t k = 0; k < 16; ++k) {
    ip.bytes[k] =
        static_cast<std::uint8_t>((k < 8 ? address.high : address.low) >> (8 * (7 - k % 8)));
  }
  return AddressText(ip);
}

Wide Add(Wide a, std::uint64_t n) {
  const std::uint64_t low = a.low + n;
  return {a.high + (low < a.low), low};
}

// How far `last` (not before `first`) lies after it, or more than
// kMaxRangeSpan where that is too far to count.
std::uint64_t Span(Wide first, Wide last) {
  // Less than 2^64 apart, the difference of the low halves, taken modulo
  // 2^64, is the whole difference.
  const bool near =
      last.high == first.high || (last.high == first.high + 1 && last.low < first.low);
  return near ? last.low - first.low : std::uint64_t(kMaxRangeSpan) + 1;
}

// The first and the last address of an IPv6 block: every address, as IPv6
// has no broadcast address.
std::optional<std::pair<Wide, Wide>> Block6(const std::string& cidr, std::string& error) {
  const std::size_t slash = cidr.find('/');
  const auto network = Address6(std::string_view(cidr).substr(0, slash));
  const auto bits = Decimal(std::string_view(cidr).substr(slash + 1), 128);
  if (slash == std::string::npos || !network || !bits || *bits == 0) {
    error = "--generate takes a CIDR range of an IPv6 address and 1 to 128 bits, not " + cidr;
    return std::nullopt;
  }
  const auto mask = [](unsigned bits) {
    return bits == 0 ? 0 : bits >= 64 ? ~std::uint64_t(0) : ~(~std::uint64_t(0) >> bits);
  };
  const std::uint64_t high = mask(*bits), low = mask(*bits > 64 ? *bits - 64 : 0);
  const Wide first{network->high & high, network->low & low};
  return std::pair(first, Wide{first.high | ~high, first.low | ~low});
}

std::optional<std::vector<std::string>> Range6(const std::vector<std::string>& range,
                                               std::string& error) {
  Wide first, last;
  if (range.size() == 1) {
    const auto block = Block6(range[0], error);
    if (!block) return std::nullopt;
    std::tie(first, last) = *block;
  } else {
    const auto from = Address6(range.front()), to = Address6(range.back());
    if (range.size() != 2 || !from || !to || *from > *to) {
      error = "--generate takes a first and a last IPv6 address, the first not after the last";
      return std::nullopt;
    }
    first = *from, last = *to;
  }
  const std::uint64_t span = Span(first, last);
  if (span > kMaxRangeSpan) {
    error =
        "--generate: the range holds more than " + std::to_string(kMaxRangeSpan + 1) + " addresses";
    return std::nullopt;
  }
  std::vector<std::string> hosts;
  for (std::uint64_t k = 0; k <= span; ++k) hosts.push_back(Text6(Add(first, k)));
  return hosts;
}

std::optional<std::vector<std::string>> Range(const std::vector<std::string>& range,
                                              std::string& error) {
  if (!range.empty() && range.front().find(':') != std::string::npos) return Range6(range, error);
  std::uint32_t first = 0, last = 0;
  if (range.size() == 1) {
    const auto block = Block(range[0], error);
    if (!block) return std::nullopt;
    std::tie(first, last) = *block;
  } else {
    const auto from = Address(range.front()), to = Address(range.back());
    if (range.size() != 2 || !from || !to || *from > *to) {
      error = "--generate takes a first and a last IPv4 address, the first not after the last";
      return std::nullopt;
    }
    first = *from, last = *to;
  }
  if (last - first > kMaxRangeSpan) {
    error = "--generate: the range holds " + std::to_string(std::uint64_t(last - first) + 1) +
            " addresses, more than " + std::to_string(kMaxRangeSpan + 1);
    return std::nullopt;
  }
  std::vector<std::string> hosts;
  for (std::uint64_t address = first; address <= last; ++address) hosts.push_back(Dotted(address));
  return hosts;
}

constexpr const char* kTooMany = "-g parameter generates too many addresses";

// fping's words for a range it refuses: an address it cannot read, a prefix
// out of range, or more addresses than it generates; empty where it answers
// with its usage.
std::string FpingWords(const std::vector<std::string>& range) {
  if (range.size() == 1 && range[0].find('/') != std::string::npos) {
    const std::string& cidr = range[0];
    const std::string network = cidr.substr(0, cidr.find('/'));
    if (!Address(network)) return "can't parse address " + network + ": Name or service not known";
    const std::string bits = cidr.substr(cidr.find('/') + 1);
    if (bits.empty() || bits.size() >= 10 || bits.find_first_not_of("0123456789") != bits.npos) {
      return "";
    }
    const unsigned long prefix = std::stoul(bits);
    if (prefix < 1 || prefix > 32) return "netmask must be between 1 and 32 (is: " + bits + ")";
    return kTooMany;
  }
  if (range.size() != 2) return "";
  for (const std::string& end : range) {
    if (!Address(end)) return "can't parse address " + end + ": Name or service not known";
  }
  return *Address(range.front()) <= *Address(range.back()) ? kTooMany : "";
}

}  // namespace

std::optional<std::vector<std::string>> AddressRange(const std::vector<std::string>& range,
                                                     std::string& error, std::string* fpingLine) {
  auto hosts = Range(range, error);
  if (!hosts && fpingLine) *fpingLine = FpingWords(range);
  return hosts;
}

}  // namespace varnel::ping_tool
