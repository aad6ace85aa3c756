/*
 * Checks the packets that BuildEchoRequest makes and what the readers take out of received ones,
 * which small helpers put together from headers, requests and quotes. A reply yields its own
 * identifier, sequence and payload. An error yields the identifier and sequence of the request it
 * quotes and the destination that request went to, so that the request can be found again.
 */
#include "platform/posix/icmp_packet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace varnel::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Five bytes, an odd length, so that the checksum has to pad the last one.
const Bytes kPayload = {'A', 'B', 'C', 'D', 'E'};

// A minimal IPv4 header from 192.0.2.9 to `destination`.
Bytes IpHeader(std::uint8_t destinationLast) {
  // 0x45 is version 4 with a header of five 32-bit words, 20 bytes; the 1 after the 64 is the
  // protocol number of ICMP. The length and the header checksum stay zero.
  return {0x45, 0, 0, 0, 0, 0, 0, 0, 64, 1, 0, 0, 192, 0, 2, 9, 192, 0, 2, destinationLast};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The one's-complement sum of 16-bit words that the ICMP checksum is made of.
std::uint16_t OnesComplementSum(const Bytes& bytes) {
  // The upper half collects the carries, which are added back in until none is left: 0x1FFFF
  // becomes 0x10000 and then 1.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // A last byte without a partner is the high half of a word: 'E' counts as 0x4500.
    sum += bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// `message` with its ICMP checksum set, as it travels.
Bytes Checksummed(Bytes message) {
  // The field must be zero while the sum is taken, or the old checksum would enter the new one.
  message[2] = message[3] = 0;
  const std::uint16_t checksum = ~OnesComplementSum(message);
  message[2] = checksum >> 8, message[3] = checksum & 0xFF;
  return message;
}

TEST(BuildEchoRequest, CarriesIdentifierSequencePayloadAndAValidChecksum) {
  const Bytes packet = BuildEchoRequest(0x1234, 0x0102, kPayload);
  EXPECT_EQ(packet,
            (Bytes{8, 0, packet[2], packet[3], 0x12, 0x34, 0x01, 0x02, 'A', 'B', 'C', 'D', 'E'}));
  // The one's-complement sum over a packet with its checksum is all ones.
  EXPECT_EQ(OnesComplementSum(packet), 0xFFFFu);
}

TEST(ReadIcmp, ReadsRepliesAndErrorsThatQuoteARequest) {
  Bytes reply = BuildEchoRequest(0x1234, 7, kPayload);
  // Type 0 makes an echo reply of the request. The checksum covers the type, so it has to be set
  // again.
  reply[0] = 0;
  reply = Checksummed(reply);
  Bytes corrupted = reply;
  corrupted.back() ^= 0x20;
  const Bytes request = BuildEchoRequest(0x1234, 9, kPayload);
  // An error quotes the IP header and may stop after 8 bytes of the request, which still hold the
  // identifier and sequence but no payload.
  const Bytes quoted = Concat({IpHeader(77), Bytes(request.begin(), request.begin() + 8)});
  const Bytes unreachable = Checksummed(Concat({{3, 1, 0, 0, 0, 0, 0, 0}, quoted}));
  const Bytes expired = Checksummed(Concat({{11, 0, 0, 0, 0, 0, 0, 0}, quoted}));
  Bytes corruptedError = unreachable;
  corruptedError[1] ^= 1;

  // withIpHeader tells the reader to expect an IPv4 header in front of the ICMP message, so a bare
  // reply passed that way is refused.
  struct Case {
    const char* name;
    Bytes packet;
    bool withIpHeader;
    bool read, isReply;
    std::uint16_t sequence;
  } const cases[] = {
      {"reply, datagram socket", reply, false, true, true, 7},
      {"reply, raw socket", Concat({IpHeader(1), reply}), true, true, true, 7},
      {"corrupted reply, raw socket", Concat({IpHeader(1), corrupted}), true, false, false, 0},
      {"corrupted error, raw socket", Concat({IpHeader(1), corruptedError}), true, false, false, 0},
      {"unreachable", Concat({IpHeader(1), unreachable}), true, true, false, 9},
      {"time exceeded", Concat({IpHeader(1), expired}), true, true, false, 9},
      {"our own request on loopback", Concat({IpHeader(1), request}), true, false, false, 0},
      {"truncated", Bytes{0, 0, 0}, false, false, false, 0},
      {"no IP header", reply, true, false, false, 0},
      {"error quoting no echo",
       Concat({IpHeader(1),
               Checksummed(Concat(
                   {{3, 1, 0, 0, 0, 0, 0, 0}, IpHeader(77), Bytes{17, 0, 0, 0, 0, 0, 0, 0}}))}),
       true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = ReadIcmp(c.packet, c.withIpHeader);
    ASSERT_EQ(message.has_value(), c.read);
    if (!message) continue;
    EXPECT_EQ(message->isReply, c.isReply);
    EXPECT_EQ(message->identifier, 0x1234);
    EXPECT_EQ(message->sequence, c.sequence);
    if (c.isReply) {
      EXPECT_EQ(Bytes(message->payload.begin(), message->payload.end()), kPayload);
    } else {
      // The 77 comes from the quoted header; the outer one, ending in 1, only says where the error
      // itself was sent.
      EXPECT_EQ(message->destination, IpAddress(Ipv4Address{192, 0, 2, 77}));
    }
  }
}

// The error queue quotes the request as sent: only an echo request with its
// whole header names one.
TEST(ReadQueuedRequest, NamesTheRequestThatTheQuoteHolds) {
  const Bytes request = BuildEchoRequest(0x1234, 0x0102, kPayload);
  struct Case {
    const char* name;
    Bytes quote;
    bool read;
  } const cases[] = {
      {"a whole request", request, true},
      {"its header alone", Bytes(request.begin(), request.begin() + 8), true},
      {"a header cut short", Bytes(request.begin(), request.begin() + 7), false},
      {"nothing", {}, false},
      {"a reply", Concat({{0}, Bytes(request.begin() + 1, request.end())}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = ReadQueuedRequest(c.quote);
    ASSERT_EQ(message.has_value(), c.read);
    if (!message) continue;
    EXPECT_FALSE(message->isReply);
    EXPECT_EQ(message->identifier, 0x1234);
    EXPECT_EQ(message->sequence, 0x0102);
  }
}

// fd00::1 to fd00::77, no extension header, ICMPv6 next.
Bytes Ipv6Header(std::uint8_t nextHeader = 58) {
  // The header has 40 bytes: 8 here, then the two 16-byte addresses, source before destination. A
  // nextHeader of 58 is ICMPv6.
  Bytes header = {0x60, 0, 0, 0, 0, 16, nextHeader, 64};
  for (std::uint8_t last : {1, 0x77}) {
    const Bytes address = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
    header.insert(header.end(), address.begin(), address.end());
  }
  return header;
}

TEST(BuildEchoRequest, AnIcmpv6OneLeavesItsChecksumToTheKernel) {
  const Bytes packet = BuildEchoRequest(0x1234, 0x0102, kPayload, Family::kIpv6);
  // The ICMPv6 checksum also covers the source and destination addresses, which BuildEchoRequest
  // is not given, so bytes 2 and 3 stay zero.
  EXPECT_EQ(packet, Concat({{128, 0, 0, 0, 0x12, 0x34, 0x01, 0x02}, kPayload}));
}

// Both kinds of ICMPv6 socket deliver the ICMPv6 header first.
TEST(ReadIcmp6, ReadsRepliesAndErrorsThatQuoteARequest) {
  const Bytes request = BuildEchoRequest(0x1234, 0x0102, kPayload, Family::kIpv6);
  // Type 129 is the echo reply, 128 the request. The checksums of these packets are left at zero,
  // and they must be read all the same.
  const Bytes reply = Concat({{129, 0, 0, 0, 0x12, 0x34, 0x01, 0x02}, kPayload});
  const Bytes header = Ipv6Header();
  // A quote names a request only if it starts with a whole IPv6 header whose next header is
  // ICMPv6. A next header of 17, an IPv4 header, or 30 of the 40 bytes are refused.
  struct Case {
    const char* name;
    Bytes packet;
    bool read, isReply;
  } const cases[] = {
      {"reply", reply, true, true},
      {"request", request, false, false},
      {"header cut short", Bytes(reply.begin(), reply.begin() + 7), false, false},
      {"unreachable", Concat({{1, 3, 0, 0, 0, 0, 0, 0}, Ipv6Header(), request}), true, false},
      {"packet too big", Concat({{2, 0, 0, 0, 0, 0, 5, 0}, Ipv6Header(), request}), true, false},
      {"time exceeded", Concat({{3, 0, 0, 0, 0, 0, 0, 0}, Ipv6Header(), request}), true, false},
      {"error quoting no echo",
       Concat({{1, 3, 0, 0, 0, 0, 0, 0}, Ipv6Header(17), Bytes{0, 1, 0, 2, 0, 0, 0, 0}}), false,
       false},
      {"error quoting an IPv4 header", Concat({{1, 3, 0, 0, 0, 0, 0, 0}, IpHeader(77), request}),
       false, false},
      {"error quoting a cut header",
       Concat({{1, 3, 0, 0, 0, 0, 0, 0}, Bytes(header.begin(), header.begin() + 30)}), false,
       false},
      {"neighbour solicitation", Bytes{135, 0, 0, 0, 0, 0, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = ReadIcmp6(c.packet);
    ASSERT_EQ(message.has_value(), c.read);
    if (!message) continue;
    EXPECT_EQ(message->isReply, c.isReply);
    EXPECT_EQ(message->identifier, 0x1234);
    EXPECT_EQ(message->sequence, 0x0102);
    if (c.isReply) {
      EXPECT_EQ(Bytes(message->payload.begin(), message->payload.end()), kPayload);
    } else {
      IpAddress destination;
      destination.family = Family::kIpv6;
      destination.bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
      EXPECT_EQ(message->destination, destination);
    }
  }
}

// An echo request is type 8 in ICMP and 128 in ICMPv6, so a quote read as the wrong family names
// nothing.
TEST(ReadQueuedRequest, AnIcmpv6QuoteNamesOnlyAnIcmpv6Request) {
  const Bytes request6 = BuildEchoRequest(0x1234, 0x0102, kPayload, Family::kIpv6);
  const Bytes request4 = BuildEchoRequest(0x1234, 0x0102, kPayload);
  EXPECT_TRUE(ReadQueuedRequest(request6, Family::kIpv6));
  EXPECT_FALSE(ReadQueuedRequest(request4, Family::kIpv6));
  EXPECT_FALSE(ReadQueuedRequest(request6, Family::kIpv4));
}

}  // namespace
}  // namespace varnel::platform::posix
