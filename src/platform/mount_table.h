#pragma once
// The mount table as /proc/self/mountinfo shows it: which file system lies
// under a path, whatever the path's folders let this user see.

#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

struct Mount {
  std::string number;      // the file system's device number, "major:minor"
  std::string root;        // the folder of the file system mounted here
  std::string mountPoint;  // as this process sees it
  std::string options;     // the mount's own options ("rw,nodev,relatime")
  std::string type;        // "ext4", "tmpfs", "fuse.sshfs"
  std::string source;      // the device or what stands for it
};

// The mounts under `procRoot`/self/mountinfo, in its order (a later mount
// over the same point hides an earlier one). A failure names the file and
// the system's reason when it does not read.
[[nodiscard]] Result<std::vector<Mount>> ReadMountTable(const std::string& procRoot);

// The mount that holds absolute path `path` by its text (the longest mount
// point it lies under, the last of equals); null when none does.
const Mount* MountHolding(const std::vector<Mount>& mounts, const std::string& path);

// Whether a mount carries option `option` ("nodev") among its own.
bool HasOption(const Mount& mount, const std::string& option);

}  // namespace quillet
