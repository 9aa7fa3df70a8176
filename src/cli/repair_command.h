#pragma once
// `quillet-cli repair`: rebuilds a broken primary GPT from the valid backup
// at the drive's last LBA, or rewrites a missing, broken or differing backup
// from a valid primary; nothing else.
#include "cli/console.h"
#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"

namespace quillet {

// The repair of the drive just loaded into `state` (`loaded` is how the load
// ended, already shown): shows what it will do, asks, writes and reads back.
// Returns the exit status; on kExitOk the caller shows the drive again.
int RepairLoadedDrive(DriveState& state, DriveOpener& opener, Console& console, const Status& loaded);

// After a load that failed: the line that tells the user the backup can
// rebuild the primary, when it can.
void HintPrimaryRebuild(const DriveState& state, DriveOpener& opener);

}  // namespace quillet
