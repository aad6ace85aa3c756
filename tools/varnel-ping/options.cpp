#include "options.h"

#include <string_view>

#include "ping_command_line.h"
#include "varnel/ping_call.h"

namespace varnel::ping_tool {
namespace {

std::optional<std::uint32_t> ReadNumber(const std::string& text, std::uint32_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// An option's value: "--name value", "--name=value", "-x value" or "-xvalue".
// Advances `i` past what it took.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       const std::string& name) {
  const std::string& arg = args[i];
  if (arg != name) {
    const std::size_t skip = name.starts_with("--") ? name.size() + 1 : name.size();
    return arg.substr(skip);
  }
  if (i + 1 >= args.size()) return std::nullopt;
  return args[++i];
}

// The option name that `arg` starts with, of those that take a value.
std::optional<std::string> ValueOption(const std::string& arg) {
  for (const char* name : {"--timeout", "--launcher", "--count", "--file"}) {
    if (arg == name || arg.starts_with(std::string(name) + "=")) return name;
  }
  for (const char* name : {"-t", "-c", "-f"}) {
    if (arg.starts_with(name)) return name;
  }
  return std::nullopt;
}

// Takes one option with a value into `options`; false with `error` set.
bool TakeValue(Options& options, const std::string& name, const std::optional<std::string>& value,
               std::string& error) {
  if (name == "--timeout" || name == "-t") {
    const auto timeout = value ? ReadNumber(*value, INT32_MAX) : std::nullopt;
    if (!timeout) {
      error = "--timeout takes a number of milliseconds from 0 to 2147483647";
      return false;
    }
    options.timeoutMs = static_cast<std::int32_t>(*timeout);
    return true;
  }
  if (name == "--count" || name == "-c") {
    const auto count = value ? ReadNumber(*value, 100000) : std::nullopt;
    if (!count || *count == 0) {
      error = "--count takes a number of rounds from 1 to 100000";
      return false;
    }
    options.count = *count;
    return true;
  }
  if (!value || value->empty()) {
    error = name + " takes a path";
    return false;
  }
  if (name == "--file" || name == "-f") {
    options.hostsFile = *value;
  } else {
    options.launcher = *value;
  }
  return true;
}

// fping's short options come bundled too, "-qc 3" or "-qc3": each letter is
// an option of its own, and one that takes a value takes the rest of the
// bundle, or else the next argument.
std::vector<std::string> Unbundled(const std::vector<std::string>& args) {
  constexpr std::string_view kTakesValue = "tcf";
  std::vector<std::string> out;
  bool hostsOnly = false;
  for (const std::string& arg : args) {
    hostsOnly = hostsOnly || arg == "--";
    if (hostsOnly || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      out.push_back(arg);
      continue;
    }
    for (std::size_t i = 1; i < arg.size(); ++i) {
      out.push_back(std::string("-") + arg[i]);
      if (kTakesValue.find(arg[i]) == std::string_view::npos) continue;
      if (i + 1 < arg.size()) out.push_back(arg.substr(i + 1));
      break;
    }
  }
  return out;
}

bool TakeShow(Options& options, Show show, std::string& error) {
  const bool both = (options.show == Show::kAlive && show == Show::kUnreachable) ||
                    (options.show == Show::kUnreachable && show == Show::kAlive);
  if (both) {
    error = "--alive and --unreachable exclude each other";
    return false;
  }
  if (options.show != Show::kNothing) options.show = show;
  return true;
}

}  // namespace

const char kUsage[] =
    "usage: varnel-ping [OPTION]... HOST...\n"
    "\n"
    "Pings hosts through varnel-launch, up to 256 at once and any number in batches\n"
    "of 256, and prints one row per host, in the order given: its round-trip time in\n"
    "milliseconds, or \"no reply\".\n"
    "\n"
    "  -t, --timeout MS     how long to wait for the replies (default 1000)\n"
    "  -c, --count N        ping N rounds; per host print the number sent and\n"
    "                       received, the loss and min/avg/max\n"
    "  -a, --alive          print only the hosts that answered\n"
    "  -u, --unreachable    print only the hosts that did not\n"
    "  -q, --quiet          print nothing but diagnostics\n"
    "  -f, --file FILE      read hosts from FILE (- for standard input): the first\n"
    "                       word of each line; blank lines and lines starting with #\n"
    "                       are skipped\n"
    "      --json           print JSON instead of a table\n"
    "      --launcher PATH  the launcher to use (default: $VARNEL_LAUNCH, else the one\n"
    "                       beside this program, else varnel-launch on PATH)\n"
    "  -v, --version        print the version\n"
    "  -h, --help           print this text\n"
    "\n"
    "Short options may be bundled, as in -qc 3. The table is the default output.\n"
    "\n"
    "Exit status: 0 every host answered, 1 at least one gave no reply, 2 a host's\n"
    "name did not resolve, 3 a wrong call, 4 the run failed (no report, the launcher\n"
    "missing or failing, no ICMP).\n";

std::optional<Options> ParseOptions(const std::vector<std::string>& given, std::string& error) {
  const std::vector<std::string> args = Unbundled(given);
  Options options;
  bool hostsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool ok = true;
    if (hostsOnly || !arg.starts_with("-")) {
      options.hosts.push_back(arg);
    } else if (arg == "--") {
      hostsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    } else if (arg == "--version" || arg == "-v") {
      options.version = true;
      return options;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--alive" || arg == "-a") {
      ok = TakeShow(options, Show::kAlive, error);
    } else if (arg == "--unreachable" || arg == "-u") {
      ok = TakeShow(options, Show::kUnreachable, error);
    } else if (arg == "--quiet" || arg == "-q") {
      options.show = Show::kNothing;
    } else if (const auto name = ValueOption(arg)) {
      ok = TakeValue(options, *name, OptionValue(args, i, *name), error);
    } else {
      error = "unknown option " + arg;
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (options.hosts.empty() && !options.hostsFile) {
    error = "no host given";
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
