#pragma once
#include <string>

namespace quillet {

// Whether the disk at `devicePath` or one of its partitions is mounted, used
// as swap or held by another device (device mapper, RAID, LVM). Moving such a
// partition would lose what is written to it afterwards. Always false for a
// path that is not a block device. The /proc and /sys roots can be moved for
// tests.
bool DriveInUse(const std::string& devicePath, const std::string& procRoot = "/proc",
                const std::string& sysRoot = "/sys");

}  // namespace quillet
