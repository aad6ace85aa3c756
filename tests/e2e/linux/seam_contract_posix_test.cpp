#include <arpa/inet.h>

#include "contract/seam_contract.h"
#include "required_variable.h"

namespace varnel::contract {
namespace {

SeamBackend Posix() {
  platform::Ipv4Address silent;
  inet_pton(AF_INET, e2e::SilentHost().c_str(), silent.data());
  return {"Posix", {127, 0, 0, 1}, silent, nullptr};
}

INSTANTIATE_TEST_SUITE_P(Posix, SeamContract, ::testing::Values(Posix()), BackendName);

}  // namespace
}  // namespace varnel::contract
