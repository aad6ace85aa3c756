#include "address_range.h"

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

}  // namespace

std::optional<std::vector<std::string>> AddressRange(const std::vector<std::string>& range,
                                                     std::string& error) {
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

}  // namespace varnel::ping_tool
