#pragma once
// The fixtures of cases that need more than their own process and small
// image files. The build labels a case slow by the end of its suite's name
// (tests/CMakeLists.txt), so a suite named for its area and its need, as in
//   using CliOnLoopDevice = OnLoopDevice;
// is labelled as it is written, with no list of names to keep.
#include <gtest/gtest.h>

#include <string>

#include "loop_device.h"

namespace quillet::test {

// Attaches loop devices: skipped with the reason where there are none.
class OnLoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

// The same for a table of cases.
template <typename Param>
class OnLoopDeviceWith : public OnLoopDevice, public ::testing::WithParamInterface<Param> {};

}  // namespace quillet::test
