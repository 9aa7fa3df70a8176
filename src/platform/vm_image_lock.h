#pragma once
// Whether a virtual machine has a drive open. QEMU's file-posix driver marks
// every image and disk it opens with open file description locks (fcntl
// F_OFD_SETLK) on fixed bytes of the file: one byte per permission it holds
// from offset 100, one per permission it does not share from offset 200.
// It holds no lock a writer could wait for, so a tidy has to look; and it
// looks for such locks of others before it opens an image, so a tidy that
// holds them keeps a virtual machine from starting on the drive meanwhile.
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/drive_lock.h"

namespace quillet {

// Fails with the first of `paths` on which another program holds a
// byte-range lock over QEMU's permission bytes (InUse), or which does not
// open to be looked at (LockFailed, with the system's reason). A file system
// that keeps no such locks has none to find.
[[nodiscard]] Status CheckNoVmHoldsOpen(const std::vector<std::string>& paths);

// Takes shared locks over QEMU's "not shared" bytes on each of `paths`, held
// by `lock` until it goes: QEMU then refuses to open the drive, as it does an
// image another QEMU holds sharing nothing; then looks again as above.
// Skipped on file systems that build flock from byte-range locks (NFS, SMB),
// where the fence and the look would meet the writer's own lock.
[[nodiscard]] Status FenceOffVms(const std::vector<std::string>& paths, DriveLock& lock);

}  // namespace quillet
