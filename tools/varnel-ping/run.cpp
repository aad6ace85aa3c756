#include "run.h"

#include "options.h"
#include "output.h"
#include "ping_call.h"

namespace varnel::ping_tool {

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  const auto options = ParseOptions(args, error);
  if (!options) {
    std::fprintf(err, "varnel-ping: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, out);
    return 0;
  }
  const std::string launcher =
      options->launcher.empty() ? caller::DefaultLauncher() : options->launcher;
  const caller::PingResult result = caller::Ping(launcher, options->hosts, options->timeoutMs);
  if (!result.delivered) {
    std::fprintf(err, "varnel-ping: %s\n", result.error.c_str());
    return 1;
  }
  const std::string text = options->json ? FormatJson(options->hosts, result.roundTripTimes)
                                         : FormatTable(options->hosts, result.roundTripTimes);
  std::fputs(text.c_str(), out);
  return 0;
}

}  // namespace varnel::ping_tool
