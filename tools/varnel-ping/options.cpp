#include "options.h"

#include "ping_call.h"

namespace varnel::ping_tool {
namespace {

std::optional<std::int32_t> ReadMilliseconds(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// "--name value" or "--name=value"; advances `i` past what it took.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       const std::string& name) {
  const std::string& arg = args[i];
  if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
  if (arg != name || i + 1 >= args.size()) return std::nullopt;
  return args[++i];
}

}  // namespace

const char kUsage[] =
    "usage: varnel-ping [--timeout MS] [--launcher PATH] [--json] HOST...\n"
    "\n"
    "Pings up to 256 hosts at once through varnel-launch and prints one row per\n"
    "host, in the order given: its round-trip time in milliseconds, or \"no reply\".\n"
    "\n"
    "  --timeout MS     how long to wait for the replies (default 1000)\n"
    "  --launcher PATH  the launcher to use (default: the one beside this program)\n"
    "  --json           print [{\"host\": ..., \"rtt_ms\": n or null}, ...] instead\n"
    "  --help           print this text\n"
    "\n"
    "Exit status 0 when the report arrived, 1 when it did not, 2 for a wrong call.\n";

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  bool hostsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (hostsOnly || !arg.starts_with("-")) {
      options.hosts.push_back(arg);
    } else if (arg == "--") {
      hostsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg.starts_with("--timeout")) {
      const auto value = OptionValue(args, i, "--timeout");
      const auto timeout = value ? ReadMilliseconds(*value) : std::nullopt;
      if (!timeout) {
        error = "--timeout takes a number of milliseconds from 0 to 2147483647";
        return std::nullopt;
      }
      options.timeoutMs = *timeout;
    } else if (arg.starts_with("--launcher")) {
      const auto value = OptionValue(args, i, "--launcher");
      if (!value || value->empty()) {
        error = "--launcher takes a path";
        return std::nullopt;
      }
      options.launcher = *value;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (options.hosts.empty()) {
    error = "no host given";
    return std::nullopt;
  }
  if (options.hosts.size() > caller::kMaxHosts) {
    error = "at most 256 hosts, not " + std::to_string(options.hosts.size());
    return std::nullopt;
  }
  for (const std::string& host : options.hosts) {
    if (auto hostError = caller::HostError(host)) {
      error = std::move(*hostError);
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace varnel::ping_tool
