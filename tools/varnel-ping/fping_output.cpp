#include "fping_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "output.h"
#include "ping/report_format.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

std::string Padded(const std::string& host, std::size_t width) {
  std::string shown = Shown(host);
  shown.resize(std::max(width, shown.size()), ' ');
  return shown;
}

std::string Average(std::optional<double> average) { return average ? FpingTime(*average) : "NaN"; }

std::string Percent(std::uint32_t percent) { return std::to_string(percent) + "%"; }

}  // namespace

std::string FpingTime(double microseconds) {
  const double ms = microseconds / 1000;
  const char* format = ms < 0     ? "%.2g"
                       : ms < 1   ? "%.3f"
                       : ms < 10  ? "%.2f"
                       : ms < 100 ? "%.1f"
                       : ms < 1e6 ? "%.0f"
                                  : "%.3e";
  char text[32];
  std::snprintf(text, sizeof text, format, ms);
  return text;
}

std::optional<std::string> WireRefusalReason(const std::string& launcherErrors,
                                             std::string_view setting) {
  const std::string head = std::string(kDiagnosticHead) + "SetEchoOptions(" + std::string(setting) +
                           ")" + std::string(kFailedWith);
  const std::size_t at = launcherErrors.find(head);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + head.size();
  const std::size_t end = launcherErrors.find_first_of("\r\n", from);
  return launcherErrors.substr(from, end == std::string::npos ? end : end - from);
}

std::optional<std::string> FpingWireRefusal(const std::string& launcherErrors,
                                            const std::string& name) {
  if (const auto why = WireRefusalReason(launcherErrors, "device")) {
    return "binding to specific interface (SO_BINTODEVICE): " + *why + "\n";
  }
  if (const auto why = WireRefusalReason(launcherErrors, "source")) {
    return name + ": cannot bind source address : " + *why + "\n";
  }
  return std::nullopt;
}

std::string StampText(double seconds, StampFormat format) {
  char stamp[100];
  if (format == StampFormat::kSeconds) {
    std::snprintf(stamp, sizeof stamp, "[%.5f] ", seconds);
    return stamp;
  }
  static constexpr const char* kPatterns[] = {"", "%c", "%Y-%m-%dT%T%z", "%Y-%m-%d %H:%M:%S"};
  const std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
  const std::tm* local = std::localtime(&whole);
  if (!local ||
      std::strftime(stamp, sizeof stamp, kPatterns[static_cast<int>(format)], local) == 0) {
    return "[] ";
  }
  std::string text(1, '[');
  text.append(stamp).append("] ");
  return text;
}

std::string ProbeLine(const std::string& host, std::size_t width, const HostStats& soFar,
                      std::optional<double> timestamp, std::uint32_t dataBytes,
                      StampFormat format) {
  std::string line;
  if (timestamp) line = StampText(*timestamp, format);
  line += Padded(host, width) + " : [" + std::to_string(soFar.sent() - 1) + "], ";
  line += soFar.last() == caller::kNoReply
              ? "timed out"
              : std::to_string(dataBytes + 8) + " bytes, " + FpingTime(soFar.last()) + " ms";
  return line + " (" + Average(soFar.average()) + " avg, " + Percent(soFar.lossPercent()) +
         " loss)\n";
}

std::string CountSummary(const std::string& host, std::size_t width, const HostStats& stats,
                         std::optional<double> outagePeriodMs) {
  std::string line = Padded(host, width) + " : xmt/rcv/%loss = " + std::to_string(stats.sent()) +
                     "/" + std::to_string(stats.received()) + "/" + Percent(stats.lossPercent());
  if (outagePeriodMs) {
    const auto lost = stats.sent() - stats.received();
    line += ", outage(ms) = " + std::to_string(std::llround(lost * *outagePeriodMs));
  }
  if (stats.answered()) {
    line += ", min/avg/max = " + FpingTime(*stats.min()) + "/" + Average(stats.average()) + "/" +
            FpingTime(*stats.max());
  }
  return line + "\n";
}

std::string LookupFailureWords(platform::LookupFailure failure) {
  switch (failure) {
    case platform::LookupFailure::kNoSuchName:
      return "Name or service not known";
    case platform::LookupFailure::kTryAgain:
      return "Temporary failure in name resolution";
    case platform::LookupFailure::kFailed:
      return "Non-recoverable failure in name resolution";
    case platform::LookupFailure::kNone:  // a lookup that listed no address it knows
    case platform::LookupFailure::kNoAddress:
      break;
  }
  return "No address associated with hostname";
}

std::string ReachableLine(std::uint32_t required, std::size_t reachable) {
  return std::string(reachable >= required ? "Enough" : "Not enough") +
         " hosts reachable (required: " + std::to_string(required) +
         ", reachable: " + std::to_string(reachable) + ")\n";
}

std::string ProbesSummary(const std::string& host, std::size_t width, const HostStats& stats) {
  std::string line = Padded(host, width) + " :";
  for (std::uint32_t time : stats.probes()) {
    line += ' ';
    line += time == caller::kNoReply ? "-" : FpingTime(time);
  }
  return line + "\n";
}

std::string AliveLine(const std::string& host, const HostStats& stats, Show show, bool elapsed) {
  std::string line = Shown(host);
  if (show == Show::kAll) line += stats.answered() ? " is alive" : " is unreachable";
  if (elapsed && stats.answered()) line += " (" + FpingTime(stats.last()) + " ms)";
  return line + "\n";
}

namespace {

// ICMP's types and the destination unreachable codes, as fping names them.
constexpr std::string_view kUnreachable[] = {
    "ICMP Network Unreachable",
    "ICMP Host Unreachable",
    "ICMP Protocol Unreachable",
    "ICMP Port Unreachable",
    "ICMP Unreachable (Fragmentation Needed)",
    "ICMP Unreachable (Source Route Failed)",
    "ICMP Unreachable (Destination Network Unknown)",
    "ICMP Unreachable (Destination Host Unknown)",
    "ICMP Unreachable (Source Host Isolated)",
    "ICMP Unreachable (Communication with Network Prohibited)",
    "ICMP Unreachable (Communication with Host Prohibited)",
    "ICMP Unreachable (Network Unreachable For Type Of Service)",
    "ICMP Unreachable (Host Unreachable For Type Of Service)",
    "ICMP Unreachable (Communication Administratively Prohibited)",
    "ICMP Unreachable (Host Precedence Violation)",
    "ICMP Unreachable (Precedence cutoff in effect)",
};
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kFragmentationNeeded = 4;
constexpr std::uint8_t kInvalidCode = 255;

std::string TypeName(std::uint8_t type) {
  switch (type) {
    case 4:
      return "ICMP Source Quench";
    case 5:
      return "ICMP Redirect";
    case 11:
      return "ICMP Time Exceeded";
    case 12:
      return "ICMP Parameter Problem";
    default:
      return "ICMP " + std::to_string(type);
  }
}

// An ICMPv6 error as the ICMP one of the same meaning: its type, and for
// destination unreachable its code.
std::pair<std::uint8_t, std::uint8_t> AsIcmp(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case 1: {
      // No route, administratively prohibited, beyond scope, address and
      // port unreachable, source address failed policy, reject route.
      constexpr std::uint8_t kCodes[] = {0, 13, kInvalidCode, 1, 3, 13, 13};
      return {kDestinationUnreachable, code < std::size(kCodes) ? kCodes[code] : kInvalidCode};
    }
    case 2:
      return {kDestinationUnreachable, kFragmentationNeeded};
    case 3:
      return {11, code};
    case 4:
      return {12, code};
    default:
      return {type, code};
  }
}

}  // namespace

std::string IcmpErrorLine(bool ipv6, std::uint8_t type, std::uint8_t code, const std::string& from,
                          const std::string& host) {
  if (ipv6) std::tie(type, code) = AsIcmp(type, code);
  std::string said;
  if (type != kDestinationUnreachable) {
    said = TypeName(type);
  } else if (code < std::size(kUnreachable)) {
    said = kUnreachable[code];
  } else {
    said = "ICMP Unreachable (Invalid Code)";
  }
  return said + " from " + from + " for ICMP Echo sent to " + host + "\n";
}

void Totals::Add(const HostStats& stats) {
  ++targets;
  alive += stats.answered();
  sent += stats.sent();
  received += stats.received();
  if (!stats.answered()) return;
  min = std::min(min.value_or(*stats.min()), *stats.min());
  max = std::max(max.value_or(*stats.max()), *stats.max());
  sum += stats.total();
}

std::string StatsBlock(const Totals& totals) {
  char text[1024];
  const double average = totals.received ? double(totals.sum) / totals.received : 0;
  std::snprintf(text, sizeof text,
                "\n %7zu targets\n %7zu alive\n %7zu unreachable\n %7zu unknown addresses\n\n"
                " %7llu timeouts (waiting for response)\n %7llu ICMP Echos sent\n"
                " %7llu ICMP Echo Replies received\n %7llu other ICMP received\n\n"
                " %s ms (min round trip time)\n %s ms (avg round trip time)\n"
                " %s ms (max round trip time)\n %12.3f sec (elapsed real time)\n\n",
                totals.targets, totals.alive, totals.targets - totals.alive, totals.unknown,
                static_cast<unsigned long long>(totals.sent - totals.received - totals.refused),
                static_cast<unsigned long long>(totals.sent),
                static_cast<unsigned long long>(totals.received),
                static_cast<unsigned long long>(totals.otherIcmp),
                FpingTime(totals.min.value_or(0)).c_str(), FpingTime(average).c_str(),
                FpingTime(totals.max.value_or(0)).c_str(), totals.elapsedSeconds);
  return text;
}

}  // namespace varnel::ping_tool
