#include "ping_command_line.h"

#include <string>

// The launcher's ping command line, built from fields that it splits back
// into the same fields.
namespace varnel::caller {
namespace {

// Why `text` cannot be a field of the launcher's command line: a "|" would
// split it, and a NUL would end the whole line there.
std::optional<std::string> FieldError(const std::string& what, const std::string& text) {
  if (text.find('|') != std::string::npos) return what + " must not hold \"|\": " + text;
  if (text.find('\0') == std::string::npos) return std::nullopt;
  std::string shown = text;
  for (std::size_t at; (at = shown.find('\0')) != std::string::npos;) shown.replace(at, 1, "\\x00");
  return what + " must not hold a NUL byte: " + shown;
}

}  // namespace

std::optional<std::string> HostError(const std::string& host) { return FieldError("a host", host); }

std::optional<std::string> PingCommandLine(std::span<const std::string> hosts,
                                           std::int32_t timeoutMs, const std::string& pipename,
                                           std::string& error) {
  if (hosts.empty() || hosts.size() > kMaxHosts) {
    error = "between 1 and " + std::to_string(kMaxHosts) + " hosts, not " +
            std::to_string(hosts.size());
    return std::nullopt;
  }
  if (auto pipeError = FieldError("the pipe path", pipename)) {
    error = std::move(*pipeError);
    return std::nullopt;
  }
  std::string commandLine = "ICMP|" + std::to_string(timeoutMs) + "|" + pipename + "|";
  for (const std::string& host : hosts) {
    if (auto hostError = HostError(host)) {
      error = std::move(*hostError);
      return std::nullopt;
    }
    commandLine += host + "|";
  }
  return commandLine;
}

}  // namespace varnel::caller
