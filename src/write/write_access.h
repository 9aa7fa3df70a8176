#pragma once
// What a run needs before it writes: no partition of the drive in use, the
// writer's lock on every name of its bytes and the drive open for writing.
// Taken once before the user is asked, so that a refusal never follows a
// yes, and again for the run, which holds it to its end.
#include <memory>
#include <vector>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "platform/drive_in_use.h"
#include "platform/drive_lock.h"

namespace quillet {

struct WriteAccess {
  DriveLock locked;  // declared first: the drive is closed before the lock goes
  std::unique_ptr<Drive> drive;
};

// Locks every name of the drive at `path` for writing, and fences them off
// against a virtual machine starting on them (see platform/vm_image_lock.h);
// refused, naming it, where one has a name open already. The failure says
// which name was refused and why.
[[nodiscard]] Result<DriveLock> LockDriveForWriting(DriveOpener& opener, const std::string& path);

// Checks that the user may write the drive at `path` and that nothing uses
// the bytes of `touched`, locks the drive and opens it for writing.
[[nodiscard]] Result<WriteAccess> TakeAccessTo(const std::string& path, DriveOpener& opener,
                                               const std::vector<ByteRange>& touched);

// Checks that the user may write the drive and that nothing uses the loaded
// table's bytes or `writes` (the bytes the run writes besides), locks the
// drive and opens it for writing.
[[nodiscard]] Result<WriteAccess> TakeWriteAccess(const DriveState& state, DriveOpener& opener,
                                                  const std::vector<ByteRange>& writes);

}  // namespace quillet
