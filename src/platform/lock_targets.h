#pragma once
// What a tidy locks before it writes: every name under which the drive's
// bytes can be opened. Each name is a kernel object with a lock of its own,
// so a writer that locks only the name it was given would not see another
// that came by a second name.
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

// The paths to lock for writing `devicePath`:
// - a block device: its whole disk (the node under `devRoot`, where udev
//   locks it) and the path as given;
// - an image file: the file, and every loop device bound to it;
// - a loop device: the device, its backing file (or disk), and every other
//   loop device bound to the same backing file;
// and so on for loop devices bound to any of these. Empty for a path that is
// neither a block device nor a regular file: the open refuses it anyway. A
// failure when the names cannot be told (sysfs does not read, or a loop
// device whose file is unknown may be one of them: see loop_backing_guess.h,
// judged by the mount table under `procRoot`).
[[nodiscard]] Result<std::vector<std::string>> LockTargets(const std::string& devicePath,
                                                           const std::string& sysRoot = "/sys",
                                                           const std::string& devRoot = "/dev",
                                                           const std::string& procRoot = "/proc");

}  // namespace quillet
