#pragma once
// A loop device over a file with bad spots: quillet_faulty_disk serves an
// image file through a FUSE mount of its own, losetup attaches the served
// file with direct I/O, and faults are armed through its control file. The
// loop device is detached and the mount undone when the object goes, on
// every path out of a test; the image then holds everything written.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "loop_device.h"

namespace quillet::test {

// The machine refused the FUSE mount: tests skip rather than fail.
struct FuseMountRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FaultCounters {
  uint64_t reads = 0, writes = 0, fsyncs = 0, failed = 0, held = 0;
};

class FaultyFuseDisk {
 public:
  // Why this can't run here; empty when it can.
  static std::string WhyUnavailable();

  // `helperArgs` go to quillet_faulty_disk before the image, e.g.
  // {"--fail-read", "0-512"}. Throws FuseMountRefused when the mount is
  // refused, std::runtime_error on any other failure.
  FaultyFuseDisk(const std::string& image, uint32_t sectorSize = 512, const std::vector<std::string>& helperArgs = {});
  ~FaultyFuseDisk();
  FaultyFuseDisk(const FaultyFuseDisk&) = delete;
  FaultyFuseDisk& operator=(const FaultyFuseDisk&) = delete;

  const std::string& LoopPath() const { return loop_->Path(); }
  bool LoopUsesDirectIo() const { return loop_->UsesDirectIo(); }
  std::string ServedFile() const { return mountDir_ + "/disk"; }

  // A command for the control file ("write 1024-2048", "fsync 0", "hold
  // writes", ...); throws when it is refused.
  void Arm(const std::string& command) const;
  FaultCounters Counters() const;

  // Detaches the loop device and unmounts; the destructor does it otherwise.
  void Close();

 private:
  std::string mountDir_;
  TempFile log_;  // the helper's standard error
  std::unique_ptr<ChildProcess> helper_;
  std::optional<LoopDevice> loop_;
};

}  // namespace quillet::test
