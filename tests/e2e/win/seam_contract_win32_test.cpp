// The seam's contract against the Windows backend, under Wine inside the
// test network of netns-wine-run: the same expectations as the fake and the
// POSIX backend meet (auto-reset events, a signal that is consumed once
// taken, a failed send that is never signalled).
#include <cstdio>

#include "contract/seam_contract.h"
#include "required_variable.h"

namespace varnel::contract {
namespace {

platform::Ipv4Address Dotted(const std::string& text) {
  unsigned parts[4] = {};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  return {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
          static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3])};
}

SeamBackend Windows() {
  const std::string silent =
      e2e::RequiredVariable("VARNEL_SILENT_HOST", "tests/wine/netns-wine-run");
  return {"Windows", {127, 0, 0, 1}, Dotted(silent), nullptr};
}

INSTANTIATE_TEST_SUITE_P(Windows, SeamContract, ::testing::Values(Windows()), BackendName);

}  // namespace
}  // namespace varnel::contract
