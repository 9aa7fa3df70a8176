#pragma once
// `quillet-cli repair`: rebuilds a broken primary GPT from the valid backup
// at the drive's last LBA, or rewrites a missing, broken or differing backup
// from a valid primary; nothing else.
#include <memory>

#include "cli/console.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"

namespace quillet {

// The repair of the drive just loaded into `state`: shows what it will do,
// asks, writes and reads back, and tells how it ended, the drive shown again
// after it is done. Returns the exit status. Interrupts held from the user's
// yes on are let go once the drive is shown. `loadFailureShown`: the load
// failed, as told already.
int RepairLoadedDrive(DriveState& state, DriveOpener& opener, Console& console, bool loadFailureShown);

}  // namespace quillet
