#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnel::e2e {

// A variable that the program's wrapper sets (`wrapper` names it). Started
// without it, the program stops with one line that says so.
inline std::string RequiredVariable(const char* name, const char* wrapper) {
  const char* value = std::getenv(name);
  if (!value) {
    std::fprintf(stderr, "%s is not set: run this program through %s\n", name, wrapper);
    std::exit(2);
  }
  return value;
}

inline std::string SilentHost() {
  return RequiredVariable("VARNEL_SILENT_HOST", "tests/e2e/linux/netns-run");
}

// The silent host's IPv6 address, of the test network's unique-local prefix.
inline std::string SilentHost6() {
  return RequiredVariable("VARNEL_SILENT_HOST6", "tests/e2e/linux/netns-run");
}

// An address behind the silent host, which answers requests to it with
// destination unreachable: of ICMP, or with `ipv6` of ICMPv6.
inline std::string UnreachableHost(bool ipv6 = false) {
  return RequiredVariable(ipv6 ? "VARNEL_UNREACHABLE_HOST6" : "VARNEL_UNREACHABLE_HOST",
                          "tests/e2e/linux/netns-run");
}

// An address one hop beyond the silent host: a request to it with a TTL of
// 1 gets time exceeded from the silent host.
inline std::string BeyondHost(bool ipv6 = false) {
  return RequiredVariable(ipv6 ? "VARNEL_BEYOND_HOST6" : "VARNEL_BEYOND_HOST",
                          "tests/e2e/linux/netns-run");
}

}  // namespace varnel::e2e
