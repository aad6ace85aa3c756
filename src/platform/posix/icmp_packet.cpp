/*
 * Builds echo requests and parses what comes back, working on byte spans alone with no socket
 * calls. Each reader checks lengths before it touches a field, then yields the identifier and
 * sequence by which a message is matched to its request. Replies carry those in their own header;
 * errors carry them in the request they quote, so the error readers step past the outer ICMP
 * header and parse the quote.
 */
#include "platform/posix/icmp_packet.h"

#include <algorithm>
#include <cstring>

namespace varnel::platform::posix {
namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kEcho6Request = 128;
constexpr std::uint8_t kEcho6Reply = 129;
// ICMPv6 errors that quote the packet they answer: destination
// unreachable, packet too big, time exceeded, parameter problem.
constexpr std::uint8_t kLastError6 = 4;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;
constexpr std::size_t kIpv6HeaderSize = 40;

// Reads a big-endian field, as the network orders it, on any host. The caller must have checked
// that `at + 1` is within `bytes`.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The Internet checksum: the complement of the ones' complement sum of 16-bit words. Over a
// message that already holds its correct checksum it gives 0, which is how ReadIcmp verifies one.
std::uint16_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += Read16(bytes, i);
  // An odd last byte counts as the high half of a word padded with zero.
  if (bytes.size() % 2) sum += bytes.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The IP header's length, or 0 when `packet` holds no whole IPv4 header.
std::size_t IpHeaderLength(std::span<const std::uint8_t> packet) {
  if (packet.empty() || packet[0] >> 4 != 4) return 0;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the least a header can
  // have.
  const std::size_t length = (packet[0] & 0x0F) * 4u;
  return length >= 20 && length <= packet.size() ? length : 0;
}

// An error quotes the IP header and the first 8 bytes of the request.
std::optional<IcmpMessage> ReadQuotedRequest(std::span<const std::uint8_t> quote) {
  const std::size_t ipLength = IpHeaderLength(quote);
  if (ipLength == 0 || quote.size() < ipLength + kHeaderSize) return std::nullopt;
  if (quote[ipLength] != kEchoRequest) return std::nullopt;
  IcmpMessage message;
  message.identifier = Read16(quote, ipLength + 4);
  message.sequence = Read16(quote, ipLength + 6);
  // The destination is at bytes 16 to 19, inside the 20 bytes that IpHeaderLength has assured.
  std::memcpy(message.destination.bytes.data(), &quote[16], 4);
  return message;
}

// An ICMPv6 error quotes as much of the request as fits, IPv6 header first.
// A request of ours carries no extension header.
std::optional<IcmpMessage> ReadQuotedRequest6(std::span<const std::uint8_t> quote) {
  // At least 48 bytes are needed: the IPv6 header and the request's ICMPv6 header.
  if (quote.size() < kIpv6HeaderSize + kHeaderSize || quote[0] >> 4 != 6) return std::nullopt;
  if (quote[6] != kNextHeaderIcmp6 || quote[kIpv6HeaderSize] != kEcho6Request) return std::nullopt;
  IcmpMessage message;
  message.identifier = Read16(quote, kIpv6HeaderSize + 4);
  message.sequence = Read16(quote, kIpv6HeaderSize + 6);
  message.destination.family = Family::kIpv6;
  std::memcpy(message.destination.bytes.data(), &quote[24], 16);
  return message;
}

// The caller must have checked that the packet holds a whole header. The payload is a view into
// `packet`, valid only as long as the caller's buffer keeps its contents.
IcmpMessage Reply(std::span<const std::uint8_t> packet) {
  IcmpMessage message;
  message.isReply = true;
  message.identifier = Read16(packet, 4);
  message.sequence = Read16(packet, 6);
  message.payload = packet.subspan(kHeaderSize);
  return message;
}

}  // namespace

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> payload, Family family) {
  // The vector starts zeroed, which leaves the code 0 and the checksum field 0, as the sum below
  // requires.
  std::vector<std::uint8_t> packet(kHeaderSize + payload.size());
  packet[0] = family == Family::kIpv6 ? kEcho6Request : kEchoRequest;
  packet[4] = identifier >> 8, packet[5] = identifier & 0xFF;
  packet[6] = sequence >> 8, packet[7] = sequence & 0xFF;
  std::ranges::copy(payload, packet.begin() + kHeaderSize);
  if (family == Family::kIpv6) return packet;
  // With identifier 1, sequence 1 and no payload the words add up to 0x0802, so the checksum is
  // 0xF7FD.
  const std::uint16_t checksum = Checksum(packet);
  packet[2] = checksum >> 8, packet[3] = checksum & 0xFF;
  return packet;
}

std::optional<IcmpMessage> ReadIcmp(std::span<const std::uint8_t> packet, bool withIpHeader) {
  // A datagram socket's kernel has checked the checksum already; a raw
  // socket hands over whatever arrived, corrupted or not.
  const std::span<const std::uint8_t> ipHeader = packet;
  if (withIpHeader) {
    const std::size_t ipLength = IpHeaderLength(packet);
    if (ipLength == 0) return std::nullopt;
    packet = packet.subspan(ipLength);
    // This must follow the removal of the IP header, which the ICMP checksum does not cover.
    if (Checksum(packet) != 0) return std::nullopt;
  }
  if (packet.size() < kHeaderSize) return std::nullopt;
  const std::uint8_t type = packet[0];
  if (type == kDestinationUnreachable || type == kTimeExceeded) {
    auto message = ReadQuotedRequest(packet.subspan(kHeaderSize));
    // The type and code come from the outer error; the quote supplies only the request's identity.
    if (message) message->type = type, message->code = packet[1];
    return message;
  }
  if (type != kEchoReply) return std::nullopt;
  IcmpMessage message = Reply(packet);
  // `ipHeader` still starts at the IP header, though `packet` has moved past it: byte 8 is the
  // TTL, byte 1 the type of service.
  if (withIpHeader) message.ttl = ipHeader[8], message.tos = ipHeader[1];
  return message;
}

std::optional<IcmpMessage> ReadIcmp6(std::span<const std::uint8_t> packet) {
  if (packet.size() < kHeaderSize) return std::nullopt;
  const std::uint8_t type = packet[0];
  if (type >= 1 && type <= kLastError6) {
    auto message = ReadQuotedRequest6(packet.subspan(kHeaderSize));
    if (message) message->type = type, message->code = packet[1];
    return message;
  }
  if (type != kEcho6Reply) return std::nullopt;
  return Reply(packet);
}

std::optional<IcmpMessage> ReadQueuedRequest(std::span<const std::uint8_t> quote, Family family) {
  const std::uint8_t request = family == Family::kIpv6 ? kEcho6Request : kEchoRequest;
  // The length is tested first, so an empty quote is never indexed.
  if (quote.size() < kHeaderSize || quote[0] != request) return std::nullopt;
  IcmpMessage message;
  message.identifier = Read16(quote, 4);
  message.sequence = Read16(quote, 6);
  return message;
}

}  // namespace varnel::platform::posix
