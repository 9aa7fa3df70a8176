#pragma once
// `quillet-cli undo FILE PATH`: puts the drive back as the table saved in
// FILE (before a tidy, or by `sgdisk -b`) describes it.
#include <memory>
#include <string>

#include "cli/console.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "platform/held_signals.h"

namespace quillet {

// The undo of the drive just loaded into `state` to the table saved in
// `file`: shows the plan, asks, runs. Returns the exit status; on kExitOk
// the caller shows the drive again. `held` keeps the interrupts held from
// the user's yes on, for the caller to let go once it has shown the drive.
int UndoLoadedDrive(DriveState& state, DriveOpener& opener, Console& console, const std::string& file,
                    std::shared_ptr<HeldSignals>& held);

}  // namespace quillet
