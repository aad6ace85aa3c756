// Pings its arguments through the launcher that DefaultLauncher() finds and
// prints "host ms" per host ("host -" for no reply).
#include <varnel/ping_call.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> hosts(argv + 1, argv + argc);
  const varnel::caller::PingResult result =
      varnel::caller::Ping(varnel::caller::DefaultLauncher(), hosts, 1000);
  if (!result.delivered) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const std::uint32_t rtt = result.roundTripTimes[k];
    std::printf("%s %s\n", hosts[k].c_str(),
                rtt == varnel::caller::kNoReply ? "-" : std::to_string(rtt).c_str());
  }
  return 0;
}
