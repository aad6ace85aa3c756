#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/ipv4.h"

namespace varnel::contract {

// A backend of the seam under the same expectations: the real one of this
// system, or the fake that the unit tests link.
struct SeamBackend {
  std::string name;
  platform::Ipv4Address answering;  // answers echo requests
  platform::Ipv4Address silent;     // never answers
  std::function<void()> prepare;    // before each test
};

inline void PrintTo(const SeamBackend& backend, std::ostream* out) { *out << backend.name; }

class SeamContract : public ::testing::TestWithParam<SeamBackend> {
 protected:
  void SetUp() override {
    if (GetParam().prepare) GetParam().prepare();
  }
};

inline std::string BackendName(const ::testing::TestParamInfo<SeamBackend>& info) {
  return info.param.name;
}

}  // namespace varnel::contract
