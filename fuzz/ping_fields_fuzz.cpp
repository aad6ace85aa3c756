#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_text.h"
#include "launcher_process.h"
#include "ping_command_line.h"
#include "text/tokenize.h"
#include "text/utf.h"
#include "varnel/ping_call.h"

// The caller's command line against the launcher's splitting: bytes 0 to 3
// are the time-out, byte 4 the separator of the rest into a pipe path and
// hosts (bytes of any kind, not UTF-8 included). Every command line that
// the caller accepts splits, as the launcher splits it, into "ICMP", the
// time-out, the pipe path and each host unchanged and in order; one it
// refuses holds a host or path that would not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::int32_t timeoutMs = static_cast<std::int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                           std::uint32_t(data[3]) << 24);
  std::vector<std::string> parts(1);
  for (std::size_t i = 5; i < size; ++i) {
    if (data[i] == data[4]) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  const std::string pipename = parts.front();
  const std::vector<std::string> hosts(parts.begin() + 1, parts.end());
  std::string error;
  const auto commandLine = varnel::caller::PingCommandLine(hosts, timeoutMs, pipename, error);
  const auto splits = [](const std::string& field) {
    return field.find('|') != std::string::npos || field.find('\0') != std::string::npos;
  };
  bool refusable = hosts.empty() || hosts.size() > varnel::caller::kMaxHosts || splits(pipename);
  for (const std::string& host : hosts) refusable = refusable || splits(host);
  FUZZ_CHECK(commandLine.has_value() != refusable);
  if (!commandLine) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  std::u16string parameter;
  const auto fields =
      varnel::Tokenize(varnel::Utf8ToUtf16(*commandLine), u"|", varnel::kMaxFields, parameter);
  FUZZ_CHECK(parameter.empty());
  FUZZ_CHECK(fields.size() == varnel::kFieldsBeforeHosts + hosts.size());
  FUZZ_CHECK(fields[0] == u"ICMP");
  FUZZ_CHECK(varnel::Utf16ToUtf8(fields[1]) == std::to_string(timeoutMs));
  FUZZ_CHECK(varnel::Utf16ToUtf8(fields[2]) == pipename);
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    FUZZ_CHECK(varnel::Utf16ToUtf8(fields[varnel::kFieldsBeforeHosts + k]) == hosts[k]);
  }
  return 0;
}
