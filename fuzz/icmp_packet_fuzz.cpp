#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_text.h"
#include "platform/posix/icmp_packet.h"

using varnel::platform::Family;
using varnel::platform::posix::BuildEchoRequest;
using varnel::platform::posix::IcmpMessage;
using varnel::platform::posix::ReadIcmp;
using varnel::platform::posix::ReadIcmp6;
using varnel::platform::posix::ReadQueuedRequest;

// Whatever arrives from the network: byte 0 picks the reader (a raw IPv4
// socket's packet with its IP header, a datagram socket's without, the
// error queue's quote, and the same two for ICMPv6), the rest is the
// packet, in a buffer of its own size so that the sanitizers see a read
// past its end. A reply's payload lies inside the packet. Then a round
// trip: the echo reply to a request built from the same bytes (identifier,
// sequence, payload) reads back as them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::uint8_t> packet(data + 1, data + size);
  const std::uint8_t* begin = packet.data();
  const std::uint8_t* end = begin + packet.size();
  const int reader = data[0] % 5;
  std::optional<IcmpMessage> message;
  if (reader == 2 || reader == 4) {
    const auto queued = ReadQueuedRequest(packet, reader == 4 ? Family::kIpv6 : Family::kIpv4);
    FUZZ_CHECK(!queued || (packet.size() >= 8 && !queued->isReply));
  } else {
    message = reader == 3 ? ReadIcmp6(packet) : ReadIcmp(packet, reader == 0);
  }
  if (message) {
    FUZZ_CHECK(message->payload.empty() ||
               (message->payload.data() >= begin &&
                message->payload.data() + message->payload.size() <= end));
  }

  if (packet.size() < 4) return 0;
  const std::uint16_t identifier = packet[0] << 8 | packet[1];
  const std::uint16_t sequence = packet[2] << 8 | packet[3];
  const std::vector<std::uint8_t> payload(packet.begin() + 4, packet.end());
  std::vector<std::uint8_t> reply = BuildEchoRequest(identifier, sequence, payload);
  FUZZ_CHECK(ReadQueuedRequest(reply).has_value());
  reply[0] = 0;  // echo reply; a datagram socket's kernel checked the checksum
  const auto read = ReadIcmp(reply, false);
  FUZZ_CHECK(read && read->isReply && read->identifier == identifier && read->sequence == sequence);
  FUZZ_CHECK(std::vector<std::uint8_t>(read->payload.begin(), read->payload.end()) == payload);
  std::vector<std::uint8_t> reply6 = BuildEchoRequest(identifier, sequence, payload, Family::kIpv6);
  FUZZ_CHECK(ReadQueuedRequest(reply6, Family::kIpv6).has_value());
  reply6[0] = 129;  // echo reply
  const auto read6 = ReadIcmp6(reply6);
  FUZZ_CHECK(read6 && read6->isReply && read6->identifier == identifier &&
             read6->sequence == sequence);
  return 0;
}
