#pragma once
// What sysfs tells of the block device behind a path, by its device number
// (so any node or link naming it will do): the file a loop device stands
// for, or the disk's vendor and model.
#include <string>

namespace quillet {

struct SysfsDevice {
  std::string backingFile;  // a loop device's, by the path sysfs shows
  std::string vendor;       // without the blanks sysfs pads them with
  std::string model;
};

// All empty for a path that names no block device, or one `sysRoot` says
// nothing of.
[[nodiscard]] SysfsDevice ReadSysfsDevice(const std::string& path, const std::string& sysRoot = "/sys");

}  // namespace quillet
