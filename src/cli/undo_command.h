#pragma once
// `quillet-cli undo FILE PATH`: puts the drive back as the table saved in
// FILE (before a tidy, or by `sgdisk -b`) describes it.
#include <string>

#include "cli/console.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"

namespace quillet {

// The undo of the drive just loaded into `state` to the table saved in
// `file`: shows the plan, asks, runs, and tells how it ended, the drive
// shown again after it is done. Returns the exit status. Interrupts held
// from the user's yes on are let go once the drive is shown.
// `loadFailureShown`: the load failed, as told already.
int UndoLoadedDrive(DriveState& state, DriveOpener& opener, Console& console, const std::string& file,
                    bool loadFailureShown);

}  // namespace quillet
