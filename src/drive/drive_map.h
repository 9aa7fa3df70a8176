#pragma once
// Drive numbers 0 to 9 stand for device paths: by default the system's whole
// disks in natural name order, or the paths a user names, the k-th for drive k.
#include <string>
#include <vector>

#include "common/limits.h"

namespace quillet {

class DriveMap {
 public:
  static constexpr int kMaxDrives = quillet::kMaxDrives;

  // The system's whole disks from `sysBlockDir` (sd*, vd*, xvd*, nvme*n*,
  // mmcblk*), the first ten in natural name order, as /dev paths.
  static DriveMap FromSystem(const std::string& sysBlockDir = "/sys/block", const std::string& devDir = "/dev");
  static DriveMap FromPaths(const std::vector<std::string>& paths);

  // The path of drive `number`; empty when no path stands for it.
  std::string PathFor(int number) const;
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

// Natural order of disk names: by family (sd, vd, xvd, nvme, mmcblk), then
// numbers by value and letter runs shorter first: sda < sdz < sdaa,
// nvme2n1 < nvme10n1.
bool NaturalLess(const std::string& a, const std::string& b);

// True for a whole-disk name of the kinds the map lists.
bool IsWholeDiskName(const std::string& name);

}  // namespace quillet
