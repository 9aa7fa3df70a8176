#pragma once
// What a tidy needs before it writes: no partition of the drive in use, the
// writer's lock on every name of its bytes and the drive open for writing.
// Taken once before the user is asked, so that a refusal never follows a
// yes, and again for the run.
#include <memory>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "tidy/tidy_preview.h"

namespace quillet {

struct WriteAccess {
  LockAttempt locked;  // declared first: the drive is closed before the lock goes
  std::unique_ptr<Drive> drive;
};

// Checks that nothing uses the ranges the table and `preview` touch, locks
// the drive and opens it for writing.
[[nodiscard]] Result<WriteAccess> TakeWriteAccess(const DriveState& state, DriveOpener& opener,
                                                  const TidyPreview& preview);

}  // namespace quillet
