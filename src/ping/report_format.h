#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// What the launcher and its callers agree on: the ping command line
// "ICMP|timeout|pipename|host|...|" and the one message that answers it.
namespace varnel {

// Fields before the first host: "ICMP", the time-out and the pipe name.
inline constexpr std::size_t kFieldsBeforeHosts = 3;
// The most fields a ping command line is split into; a host beyond them
// stays in the last field's remainder and is never pinged.
inline constexpr std::size_t kMaxFields = 260;

// The launcher sends its requests this far apart, the first at once. A
// caller that sweeps more hosts than one launcher takes starts the next
// launcher when the one before sends its last request.
inline constexpr std::uint64_t kSendSpacingUs = 10'000;

// The report: slot k holds the round-trip time in milliseconds of the k-th
// host as a little-endian 32-bit value, kNoReply for none. Slots without a
// host hold kNoReply too.
inline constexpr std::size_t kReportSize = 1024;
inline constexpr std::size_t kReportSlots = kReportSize / 4;
inline constexpr std::uint32_t kNoReply = 0xFFFFFFFF;

using ReportMessage = std::array<std::uint8_t, kReportSize>;

// Where the Linux caller asks for it (kProgressVariable set to "1" in the
// launcher's environment, which a caller of the original protocol never
// sets), the launcher says through its pipe, before its report, that it
// has sent its last request: one message of its own, kLastSendMark, so
// that the caller times the launcher that takes over the sends after it
// from that, whatever held this one up.
inline constexpr std::string_view kProgressVariable = "VARNEL_LAUNCH_PROGRESS";
inline constexpr std::string_view kLastSendMark = "SENT";

// The launcher's diagnostics on its standard error, one line each:
// kDiagnosticHead, the failed call, kFailedWith and the system's reason.
// Callers read two of them: kIcmpOpenCall says that the launcher could not
// open the ICMP service (it may not open an ICMP socket), a failure that a
// report of no replies would hide; kIcmpSendCall that a request could not
// be sent, as one to a host that did not resolve cannot.
inline constexpr std::string_view kDiagnosticHead = "PingBatch: ";
inline constexpr std::string_view kFailedWith = " failed with ";
inline constexpr std::string_view kIcmpOpenCall = "pfnIcmpCreateFile";
inline constexpr std::string_view kIcmpSendCall = "IcmpSendEcho2";

// The report of `roundTripTimes`; those beyond kReportSlots are left out.
inline ReportMessage EncodeReport(std::span<const std::uint32_t> roundTripTimes) {
  ReportMessage message;
  message.fill(0xFF);
  for (std::size_t slot = 0; slot < roundTripTimes.size() && slot < kReportSlots; ++slot) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      message[slot * 4 + byte] = roundTripTimes[slot] >> (8 * byte) & 0xFF;
    }
  }
  return message;
}

// The first `count` slots of `message`, as many as it holds whole.
inline std::vector<std::uint32_t> DecodeReport(std::span<const std::uint8_t> message,
                                               std::size_t count) {
  std::vector<std::uint32_t> slots;
  for (std::size_t k = 0; k < count && 4 * k + 3 < message.size(); ++k) {
    slots.push_back(message[4 * k] | message[4 * k + 1] << 8 | message[4 * k + 2] << 16 |
                    std::uint32_t(message[4 * k + 3]) << 24);
  }
  return slots;
}

}  // namespace varnel
