/*
 * Drives losetup to attach an image and keeps the device path it prints, which the sysfs query and
 * the detach in the destructor both depend on. The shorter constructor only fills in options and
 * delegates.
 */
#include "loop_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "run_command.h"

namespace quillet::test {

std::string LoopDevice::WhyUnavailable() {
  if (::geteuid() != 0) return "loop devices need root";
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no /dev/loop-control on this machine";
  return {};
}

LoopDevice::LoopDevice(const std::string& image, uint32_t sectorSize, bool directIo)
    : LoopDevice(image, LoopOptions{.sectorSize = sectorSize, .directIo = directIo}) {}

// ADD_FAILURE marks the test failed without returning, so the attach still goes ahead.
LoopDevice::LoopDevice(const std::string& image, const LoopOptions& options) {
  // ctest runs the quick cases with QUILLET_FAST_CASE set (tests/CMakeLists.txt).
  if (std::getenv("QUILLET_FAST_CASE"))
    ADD_FAILURE() << "a case that attaches a loop device is labelled slow: its suite's name ends in OnLoopDevice "
                     "(support/case_needs.h)";
  std::vector<std::string> argv{"losetup",
                                "--find",
                                "--show",
                                "--sector-size",
                                std::to_string(options.sectorSize),
                                std::string("--direct-io=") + (options.directIo ? "on" : "off")};
  if (options.offset) argv.insert(argv.end(), {"--offset", std::to_string(options.offset)});
  if (options.sizeLimit) argv.insert(argv.end(), {"--sizelimit", std::to_string(options.sizeLimit)});
  if (options.readOnly) argv.push_back("--read-only");
  argv.push_back(image);
  const CommandResult r = RunCommand(argv);
  // Throwing here leaves the object unconstructed, so the destructor never runs a detach with an
  // empty path.
  if (r.exitCode != 0 || r.out.empty()) throw std::runtime_error("losetup failed: " + r.err);
  // Cuts the newline: "/dev/loop7\n" becomes "/dev/loop7".
  path_ = r.out.substr(0, r.out.find('\n'));
}

bool LoopDevice::UsesDirectIo() const {
  // "/dev/loop7" leads to /sys/block/loop7/loop/dio.
  std::ifstream dio("/sys/block/" + path_.substr(path_.rfind('/') + 1) + "/loop/dio");
  int on = 0;
  // An unreadable file or one without a number counts as no direct I/O.
  return dio >> on && on == 1;
}

LoopDevice::~LoopDevice() { RunCommand({"losetup", "--detach", path_}); }

}  // namespace quillet::test
