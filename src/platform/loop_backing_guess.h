#pragma once
// What the backing file of a loop device can be when it cannot be told by
// device and inode: a user without rights on /dev/loopN sees only the path
// sysfs shows, which may lie in a folder closed to that user, name a removed
// file, or (in a chroot) lie outside what this process sees. The file system
// the path lies on still tells what the file cannot be.
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/loop_bindings.h"
#include "platform/mount_table.h"

namespace quillet {

// Whether loop device `loop`, whose backing file is unknown, may be bound to
// `name` (found at `namePath` when that is not empty). Not when, by the
// mount table:
// - `name` is a file and the path lies on another file system (a file and
//   its hard links share one, and every file system listed here numbers its
//   files by the mount's own device number);
// - `name` is a file with a single name, `namePath`, and the path, not
//   marked removed, names another place in the same file system (sysfs
//   shows the name the loop device holds, as it is now called);
// - `name` is a block device and the path lies on a mount that admits no
//   device nodes ("nodev") and is not on that device.
// Every other case may be: a path that leads nowhere here (bound in a
// chroot or another mount namespace, whose paths sysfs shows from their own
// root), a path that lies on no mount seen, a file system that numbers its
// files on its own (btrfs subvolumes, overlays).
bool MayBeBoundTo(const LoopBinding& loop, const FileIdentity& name, const std::string& namePath,
                  const std::vector<Mount>& mounts);

// Refuses, naming the loop device under `devRoot` and the reason its file
// is unknown, where whether it stands for the drive cannot be told.
Failure LoopBackingUnknown(const LoopBinding& loop, const std::string& devRoot);

}  // namespace quillet
