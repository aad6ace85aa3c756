#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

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

// The long and the short name of each option that takes a value.
constexpr std::pair<const char*, const char*> kValueOptions[] = {
    {"--timeout", "-t"},
    {"--launcher", nullptr},
    {"--count", "-c"},
    {"--file", "-f"},
    {"--vcount", "-C"},
    {"--period", "-p"},
    {"--retry", "-r"},
    {"--backoff", "-B"},
    {"--size", "-b"},
    {"--interval", "-i"},
    {"--src", "-S"},
    {"--iface", "-I"},
    {"--fwmark", "-k"},
    {"--tos", "-O"},
    {"--ttl", "-H"},
    {"--reachable", "-x"},
    {"--squiet", "-Q"},
    {"--fast-reachable", "-X"},
    {"--timestamp-format", nullptr},
    {"--select-timeout", "-T"},
};

// A number as C's %i reads it, as fping reads -O: 0x for hex, a leading 0
// for octal, else decimal; nothing beyond `max`.
std::optional<std::uint32_t> ReadAnyBase(const std::string& text, std::uint32_t max) {
  int base = 10;
  std::string digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits = digits.substr(2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
  }
  std::uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

// -B's factor: fping's 1.0 to 5.0, as a decimal number.
std::optional<double> ReadFactor(const std::string& text) {
  std::size_t dots = 0;
  for (char c : text) {
    if (c == '.') ++dots;
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  }
  if (text.empty() || text.size() > 8 || dots > 1 || text == ".") return std::nullopt;
  const double value = std::stod(text);
  if (value < 1.0 || value > 5.0) return std::nullopt;
  return value;
}

// The option name that `arg` starts with, of those that take a value.
std::optional<std::string> ValueOption(const std::string& arg) {
  for (const auto& [name, shortName] : kValueOptions) {
    if (arg == name || arg.starts_with(std::string(name) + "=")) return name;
    if (shortName && arg.starts_with(shortName)) return shortName;
  }
  return std::nullopt;
}

// A time as fping reads -t, -p and -i: milliseconds, with a fraction if
// any ("2035.71428571429"), from 0 to `most`.
std::optional<double> ReadMilliseconds(const std::optional<std::string>& text, double most) {
  if (!text || text->empty() || text->size() > 24 || *text == ".") return std::nullopt;
  if (std::ranges::count(*text, '.') > 1 ||
      text->find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  const double value = std::stod(*text);
  return value <= most ? std::optional(value) : std::nullopt;
}

// A number option's value, or nothing with `error` set.
std::optional<std::uint32_t> NumberValue(const std::optional<std::string>& value, std::uint32_t min,
                                         std::uint32_t max, const std::string& says,
                                         std::string& error) {
  const auto number = value ? ReadNumber(*value, max) : std::nullopt;
  if (!number || *number < min) {
    error = says;
    return std::nullopt;
  }
  return number;
}

// Takes one option with a value into `options`; false with `refusal` set.
// fping answers a value it cannot read with its usage, and a few that it
// reads but refuses with words of their own.
bool TakeValue(Options& options, const std::string& name, const std::optional<std::string>& value,
               Refusal& refusal) {
  refusal.asFping = Refusal::AsFping::kUsage;
  std::string& error = refusal.why;
  const auto fpingSays = [&](std::string line) {
    if (!value || value->empty() || value->find_first_not_of("0123456789.") != std::string::npos) {
      return;
    }
    refusal.asFping = Refusal::AsFping::kLine;
    refusal.fpingLine = std::move(line);
  };
  const std::string rounds = " takes a number of rounds from 1 to " + std::to_string(kMaxRounds);
  std::optional<std::uint32_t> number;
  if (name == "--timeout" || name == "-t") {
    const auto ms = ReadMilliseconds(value, INT32_MAX);
    if (!ms) error = "--timeout takes a number of milliseconds from 0 to 2147483647";
    if (ms) options.timeoutMs = static_cast<std::int32_t>(std::lround(*ms));
    options.timeoutGiven = true;
    return ms.has_value();
  } else if (name == "--count" || name == "-c") {
    // With -C as well, as fping: the last number given, in -C's form.
    number = NumberValue(value, 1, kMaxRounds, "--count" + rounds, error);
    if (number) (options.probes > 0 ? options.probes : options.count) = *number;
  } else if (name == "--vcount" || name == "-C") {
    number = NumberValue(value, 1, kMaxRounds, "--vcount" + rounds, error);
    if (number) options.probes = *number, options.count = 0;
  } else if (name == "--period" || name == "-p") {
    const auto ms = ReadMilliseconds(value, 86'400'000);
    if (!ms) error = "--period takes a number of milliseconds from 0 to 86400000";
    if (ms) options.periodUs = static_cast<std::uint64_t>(std::llround(*ms * 1000));
    return ms.has_value();
  } else if (name == "--retry" || name == "-r") {
    number = NumberValue(value, 0, 20, "--retry takes a number of retries from 0 to 20", error);
    if (number) options.retries = *number;
  } else if (name == "--backoff" || name == "-B") {
    const auto factor = value ? ReadFactor(*value) : std::nullopt;
    if (!factor) error = "--backoff takes a factor from 1.0 to 5.0";
    if (!factor) fpingSays("backoff factor " + *value + " not valid, must be between 1.0 and 5.0");
    if (factor) options.backoff = *factor;
    return factor.has_value();
  } else if (name == "--size" || name == "-b") {
    number = NumberValue(value, 0, 65507, "--size takes a number of bytes from 0 to 65507", error);
    if (!number) fpingSays("data size " + *value + " not valid, must be lower than 65488");
    if (number) options.wire.dataBytes = static_cast<std::uint16_t>(*number);
  } else if (name == "--ttl" || name == "-H") {
    number = NumberValue(value, 1, 255, "--ttl takes a number of hops from 1 to 255", error);
    if (!number) fpingSays("ttl " + *value + " out of range");
    if (number) options.wire.timeToLive = static_cast<std::uint8_t>(*number);
  } else if (name == "--tos" || name == "-O") {
    number = value ? ReadAnyBase(*value, 255) : std::nullopt;
    if (!number) error = "--tos takes a type of service from 0 to 255 (0x10, 16)";
    if (number) options.wire.typeOfService = static_cast<std::uint8_t>(*number);
  } else if (name == "--reachable" || name == "-x" || name == "--fast-reachable" || name == "-X") {
    const bool fast = name == "--fast-reachable" || name == "-X";
    number = NumberValue(
        value, 1, UINT32_MAX,
        std::string(fast ? "--fast-reachable" : "--reachable") + " takes a number of hosts from 1",
        error);
    if (number) {
      options.reachable = *number;
      options.fastReachable = fast;
    }
  } else if (name == "--squiet" || name == "-Q") {
    // fping reads the number it begins with and ignores what follows, but
    // for ",cumulative".
    const std::string text = value.value_or("");
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const bool cumulative = text.substr(digits) == ",cumulative";
    number =
        NumberValue(text.substr(0, digits), 1, 86'400,
                    "--squiet takes a number of seconds from 1 to 86400, and ,cumulative", error);
    if (number) options.summaryEverySeconds = *number, options.summaryCumulative = cumulative;
    options.quiet = true;
  } else if (name == "--fwmark" || name == "-k") {
    number = NumberValue(value, 1, UINT32_MAX, "--fwmark takes a routing mark from 1", error);
    if (number) options.wire.mark = *number;
  } else if (name == "--timestamp-format") {
    static constexpr std::pair<const char*, StampFormat> kFormats[] = {
        {"ctime", StampFormat::kCtime},
        {"iso", StampFormat::kIso},
        {"rfc3339", StampFormat::kRfc3339}};
    const auto* format = std::ranges::find_if(
        kFormats, [&](const auto& known) { return value && *value == known.first; });
    if (format == std::end(kFormats)) {
      error = "--timestamp-format takes ctime, iso or rfc3339";
      return false;
    }
    options.stampFormat = format->second;
    return true;
  } else if (name == "--select-timeout" || name == "-T") {
    // fping takes it and does nothing with it, as fping 2.4's callers still
    // pass it.
    return value.has_value();
  } else if (name == "--interval" || name == "-i") {
    // Under a millisecond, as fast as the launchers go: 1 ms.
    const auto ms = ReadMilliseconds(value, 60'000);
    if (!ms) error = "--interval takes a number of milliseconds from 0 to 60000";
    if (ms) options.intervalMs = static_cast<std::uint32_t>(std::max(1L, std::lround(*ms)));
    return ms.has_value();
  } else if (!value || value->empty()) {
    error = name + " takes a path";
    refusal.asFping = Refusal::AsFping::kSeeUsage;
  } else if (name == "--file" || name == "-f") {
    options.hostsFile = *value;
    return true;
  } else if (name == "--src" || name == "-S") {
    options.wire.source = *value;
    return true;
  } else if (name == "--iface" || name == "-I") {
    options.wire.device = *value;
    return true;
  } else {
    options.launcher = *value;
    return true;
  }
  return number.has_value();
}

// Options that take no value, and what each sets.
bool TakeFlag(Options& options, const std::string& arg) {
  const std::pair<const char*, bool Options::*> flags[] = {
      {"--json", &Options::json},
      {"--loop", &Options::loop},
      {"--stats", &Options::stats},
      {"--timestamp", &Options::timestamps},
      {"--elapsed", &Options::elapsed},
      {"--generate", &Options::generate},
      {"-l", &Options::loop},
      {"-s", &Options::stats},
      {"-D", &Options::timestamps},
      {"-e", &Options::elapsed},
      {"-g", &Options::generate},
      {"-4", &Options::ipv4Only},
      {"-A", &Options::byAddress},
      {"--addr", &Options::byAddress},
      {"-n", &Options::byName},
      {"--name", &Options::byName},
      {"-d", &Options::reverseAll},
      {"--rdns", &Options::reverseAll},
      {"-o", &Options::outage},
      {"--outage", &Options::outage},
      {"-N", &Options::netdata},
      {"--netdata", &Options::netdata},
      {"--ipv4", &Options::ipv4Only},
      {"-6", &Options::ipv6Only},
      {"--ipv6", &Options::ipv6Only},
      {"-m", &Options::allAddresses},
      {"--all", &Options::allAddresses},
  };
  for (const auto& [name, flag] : flags) {
    if (arg != name) continue;
    options.*flag = true;
    return true;
  }
  const std::pair<const char*, bool caller::WireSettings::*> wireFlags[] = {
      {"-M", &caller::WireSettings::dontFragment},
      {"--dontfrag", &caller::WireSettings::dontFragment},
      {"-R", &caller::WireSettings::randomData},
      {"--random", &caller::WireSettings::randomData},
  };
  for (const auto& [name, flag] : wireFlags) {
    if (arg != name) continue;
    options.wire.*flag = true;
    return true;
  }
  return false;
}

// What fping refuses together, in its words, and what the JSON cannot hold.
std::optional<Refusal> Conflict(const Options& options) {
  const auto said = [](std::string why, std::string fpingLine = "") {
    const auto form = fpingLine.empty() ? Refusal::AsFping::kSeeUsage : Refusal::AsFping::kLine;
    return std::optional(Refusal{std::move(why), form, std::move(fpingLine)});
  };
  if (options.loop && (options.count > 0 || options.probes > 0)) {
    return said("use only one of --count, --vcount and --loop", "specify only one of c, l");
  }
  if (options.json && (options.probes > 0 || options.loop || options.stats || options.timestamps ||
                       options.elapsed)) {
    return said("--json goes with --count, --alive, --unreachable and --quiet only");
  }
  if (options.generate && options.hostsFile) return said("use either --generate or --file");
  if (options.ipv4Only && options.ipv6Only) {
    return said("use either --ipv4 or --ipv6", "can't specify both -4 and -6");
  }
  if (options.byName && options.reverseAll) {
    return said("use either --name or --rdns", "use either one of -d or -n");
  }
  if (options.netdata && options.summaryEverySeconds == 0) {
    return said("--netdata goes with --squiet");
  }
  if (options.summaryEverySeconds > 0 && !options.counting()) {
    return said("--squiet goes with --count, --vcount or --loop");
  }
  if (options.generate && (options.hosts.empty() || options.hosts.size() > 2)) {
    return Refusal{"--generate takes a CIDR range (10.0.0.0/24) or a first and a last address",
                   Refusal::AsFping::kUsage, ""};
  }
  return std::nullopt;
}

// Whether the short option -`letter` takes a value.
bool TakesValue(char letter) {
  return std::ranges::any_of(kValueOptions, [&](const auto& option) {
    return option.second != nullptr && option.second[1] == letter;
  });
}

// fping's short options come bundled too, "-qc 3" or "-qc3": each letter is
// an option of its own, and one that takes a value takes the rest of the
// bundle, or else the next argument.
std::vector<std::string> Unbundled(const std::vector<std::string>& args) {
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
      if (!TakesValue(arg[i])) continue;
      if (i + 1 < arg.size()) out.push_back(arg.substr(i + 1));
      break;
    }
  }
  return out;
}

// An option's name without its dashes, as fping names it.
std::string Bare(const std::string& name) { return name.substr(name.find_first_not_of('-')); }

bool TakeShow(Options& options, Show show, Refusal& refusal) {
  const bool both = (options.show == Show::kAlive && show == Show::kUnreachable) ||
                    (options.show == Show::kUnreachable && show == Show::kAlive);
  if (both) {
    refusal = {"--alive and --unreachable exclude each other", Refusal::AsFping::kLine,
               "specify only one of a, u"};
    return false;
  }
  options.show = show;
  return true;
}

}  // namespace

const char kUsage[] =
    "usage: varnel-ping [OPTION]... HOST...\n"
    "\n"
    "Pings hosts through varnel-launch: up to 256 go to one launcher, more are swept\n"
    "by one launcher after another at 10 ms a host. Without any of fping's output\n"
    "options it prints a table, one row per host in the order given: its round-trip\n"
    "time in milliseconds to the microsecond, or \"no reply\". With any of them (-a,\n"
    "-u, -q, -c, -C, -l, -s, -D, -e, -g, -A, -n, -d, -x) it prints what fping\n"
    "prints, on the same streams, times with fping's decimals. A host is pinged at\n"
    "the first address that the resolver gives for it, IPv4 or IPv6, unless -4 or\n"
    "-6 says which.\n"
    "\n"
    "  -t, --timeout MS     how long to wait for the replies (default 1000); MS here,\n"
    "                       in -p and in -i may have a fraction (2035.7)\n"
    "  -c, --count N        ping N rounds; a line per probe, then per host the\n"
    "                       number sent and received, the loss and min/avg/max on\n"
    "                       standard error (also on Ctrl-C, for the rounds so far)\n"
    "  -C, --vcount N       as -c, but per host each probe's time (- for none)\n"
    "  -l, --loop           as -c, until Ctrl-C\n"
    "  -p, --period MS      from one round's start to the next (default 1000), kept\n"
    "                       whatever the time-out: rounds overlap while they wait\n"
    "  -r, --retry N        try hosts that gave no reply again, up to N times\n"
    "                       (default 0)\n"
    "  -B, --backoff F      each retry's time-out F times the one before (1.0 to 5.0,\n"
    "                       default 1.5)\n"
    "  -a, --alive          print only the hosts that answered\n"
    "  -u, --unreachable    print only the hosts that did not\n"
    "  -q, --quiet          print no line per probe, no per-host line but those of -a\n"
    "                       and -u, and no ICMP errors\n"
    "  -s, --stats          print statistics on standard error at the end\n"
    "  -D, --timestamp      print timestamp before each output line (seconds since\n"
    "                       the epoch), as fping's words say\n"
    "      --timestamp-format FORMAT\n"
    "                       -D's stamps in local time: ctime (Fri Jan  1 04:36:08\n"
    "                       2027), iso (2027-01-01T04:36:08+0000) or rfc3339\n"
    "                       (2027-01-01 04:36:08)\n"
    "  -e, --elapsed        give the round-trip time on each alive line\n"
    "  -A, --addr           name each host by the address pinged\n"
    "  -n, --name           name a host given as an address by the system's name\n"
    "  -d, --rdns           name every host so (lookups bounded by the time-out)\n"
    "  -o, --outage         add the outage time (probes lost times the period) to\n"
    "                       each summary\n"
    "  -x, --reachable N    say only whether at least N hosts answered (exit 0 or 1)\n"
    "  -X, --fast-reachable N\n"
    "                       as -x, and no retry once N hosts have answered\n"
    "  -Q, --squiet SECS    with rounds, as -q and every SECS seconds a summary of\n"
    "                       the probes since the last (SECS,cumulative: since the\n"
    "                       start)\n"
    "  -N, --netdata        with -l and -Q, the summaries as netdata's charts\n"
    "  -g, --generate       the hosts are a range: a CIDR block (10.0.0.0/24, the\n"
    "                       network and broadcast addresses left out below /31;\n"
    "                       fd00::/120, every address) or a first and a last\n"
    "                       address; at most 100001 addresses\n"
    "  -f, --file FILE      read hosts from FILE (- for standard input): the first\n"
    "                       word of each line; blank lines and lines starting with #\n"
    "                       are skipped. Without hosts and without -f, hosts come\n"
    "                       from standard input when it is not a terminal\n"
    "  -m, --all            ping every address of each name (of the family that -4 or\n"
    "                       -6 says), each as a host of its own; with -A to tell them\n"
    "                       apart\n"
    "  -4, --ipv4           ping only IPv4 addresses\n"
    "  -6, --ipv6           ping only IPv6 addresses (the default called as fping6)\n"
    "  -b, --size N         each request carries N bytes of data (0 to 65507; default\n"
    "                       32, called as fping 56), and the probe lines say N + 8\n"
    "  -R, --random         random data in each request, not a pattern\n"
    "  -O, --tos TOS        the type of service (IPv6: traffic class), 0 to 255\n"
    "  -H, --ttl N          the time to live (IPv6: hop limit), 1 to 255\n"
    "  -M, --dontfrag       set don't fragment (IPv6: send no fragments)\n"
    "  -S, --src ADDR       send from ADDR, an address of this system\n"
    "  -I, --iface IFACE    send through the interface IFACE (not on Windows)\n"
    "  -k, --fwmark MARK    mark the requests for routing, MARK from 1 (Linux, with\n"
    "                       CAP_NET_ADMIN for the launcher: root's)\n"
    "  -i, --interval MS    the time between any two sends (0 to 60000, default 10;\n"
    "                       under 1, as fast as the launchers go: 1).\n"
    "                       A launcher sends 10 ms apart: below, several send side\n"
    "                       by side (3 ms gives 3.33, 4 gives 5, 6 to 9 give 10);\n"
    "                       above, each host has a launcher of its own\n"
    "      --json           print JSON instead of the table\n"
    "      --launcher PATH  the launcher to use (default: $VARNEL_LAUNCH, else the one\n"
    "                       beside this program, else varnel-launch on PATH)\n"
    "  -T N                 taken and ignored, as fping does\n"
    "  -v, --version        print the version\n"
    "  -h, --help           print this text\n"
    "\n"
    "Short options may be bundled, as in -qc 3.\n"
    "\n"
    "Called as fping (a link of that name), it takes fping 5.2's defaults: fping's\n"
    "lines without any option, -t 500 (with -c, -C or -l the period, up to 2000),\n"
    "-r 3 and -B 1.5, and -c or -C print as without -a or -u; called as fping6,\n"
    "those and -6.\n"
    "\n"
    "Exit status: 0 every host answered, 1 at least one gave no reply, 2 a host's\n"
    "name did not resolve, 3 a wrong call, 4 the run failed (no report, the launcher\n"
    "missing or failing, no ICMP).\n";

const Defaults& DefaultsFor(const std::string& argv0) {
  const std::size_t slash = argv0.find_last_of("/\\");
  std::string name = argv0.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name == "fping6") return kFping6Defaults;
  return name == "fping" ? kFpingDefaults : kVarnelPingDefaults;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& given, std::string& error,
                                    const Defaults& defaults) {
  Refusal refusal;
  auto options = ParseOptions(given, refusal, defaults);
  error = std::move(refusal.why);
  return options;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& given, Refusal& refusal,
                                    const Defaults& defaults) {
  const std::vector<std::string> args = Unbundled(given);
  Options options;
  options.timeoutMs = defaults.timeoutMs;
  options.retries = defaults.retries;
  options.fpingOutput = defaults.fpingOutput;
  options.ipv6Only = defaults.ipv6Only;
  options.name = defaults.name;
  if (defaults.dataBytes != kVarnelPingDefaults.dataBytes) {
    options.wire.dataBytes = defaults.dataBytes;
  }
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
    } else if (TakeFlag(options, arg)) {
    } else if (arg == "--alive" || arg == "-a") {
      ok = TakeShow(options, Show::kAlive, refusal);
    } else if (arg == "--unreachable" || arg == "-u") {
      ok = TakeShow(options, Show::kUnreachable, refusal);
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (const auto name = ValueOption(arg)) {
      const auto value = OptionValue(args, i, *name);
      ok = TakeValue(options, *name, value, refusal);
      if (!ok && !value) {
        refusal.asFping = Refusal::AsFping::kSeeUsage;
        refusal.fpingLine = "option requires an argument -- '" + Bare(*name) + "'";
      }
    } else {
      refusal = {"unknown option " + arg, Refusal::AsFping::kSeeUsage,
                 "invalid option -- '" + Bare(arg) + "'"};
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (auto conflict = Conflict(options)) {
    refusal = std::move(*conflict);
    return std::nullopt;
  }
  if (defaults.countsOverrideShow && (options.count > 0 || options.probes > 0)) {
    options.show = Show::kAll;
  }
  if (defaults.timeoutFollowsPeriod && options.counting() && !options.timeoutGiven) {
    options.timeoutMs =
        static_cast<std::int32_t>(std::min<std::uint64_t>((options.periodUs + 500) / 1000, 2000));
  }
  return options;
}

}  // namespace varnel::ping_tool
