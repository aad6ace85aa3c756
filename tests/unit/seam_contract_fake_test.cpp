#include "contract/seam_contract.h"
#include "fakes/fake_platform.h"

namespace varnel::contract {
namespace {

SeamBackend Fake() {
  const platform::Ipv4Address silent{10, 77, 0, 2};
  return {"Fake", {127, 0, 0, 1}, silent, [silent] {
            fake::Reset().echoes[silent].reply = std::nullopt;
            fake::Get().systemMessages = {{1, u"refused\n"}};
          }};
}

INSTANTIATE_TEST_SUITE_P(Fake, SeamContract, ::testing::Values(Fake()), BackendName);

}  // namespace
}  // namespace varnel::contract
