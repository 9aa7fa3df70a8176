#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

struct ByteRange {
  uint64_t offset;
  uint64_t length;
};

// Whether the drive at `devicePath` is in use where the tidy works:
// - a block device whose disk or partition is mounted, used as swap or held
//   by another device (device mapper, RAID, LVM);
// - a loop device bound to the drive (an image file or a disk) over bytes of
//   `ranges`, when it or one of its partitions is in use that way, and so on
//   for loop devices stacked on that one;
// - when the drive is a loop device itself, another loop device bound to the
//   same backing file over the same bytes.
// Moving such a partition would lose what is written to it afterwards. False
// for a path that is neither a block device nor a regular file. A check that
// cannot look must not answer "free": when the mount table, the swap list or
// a sysfs file it needs does not read, the failure names it with the
// system's reason. A loop device whose backing file this user cannot tell
// fails the check, named, only where that file may be one of the names
// above over bytes of `ranges` (see loop_backing_guess.h); elsewhere it is
// no concern. The /proc, /sys and /dev roots can be moved for tests.
[[nodiscard]] Result<bool> DriveInUse(const std::string& devicePath, const std::vector<ByteRange>& ranges,
                                      const std::string& procRoot = "/proc", const std::string& sysRoot = "/sys",
                                      const std::string& devRoot = "/dev");

// The same check, with what uses the drive, a line each (joined by "\n"),
// so that the user knows what to unmount or stop: the disk, partition or
// loop device with its mount point, as swap, or with the device that holds
// it; empty when the drive is free. The uses of the first device found in
// use are named.
[[nodiscard]] Result<std::string> DriveUses(const std::string& devicePath, const std::vector<ByteRange>& ranges,
                                            const std::string& procRoot = "/proc", const std::string& sysRoot = "/sys",
                                            const std::string& devRoot = "/dev");

}  // namespace quillet
