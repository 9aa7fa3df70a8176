#pragma once
// `quillet-cli repair`: rebuilds a broken primary GPT from the valid backup
// at the drive's last LBA, or rewrites a missing, broken or differing backup
// from a valid primary; nothing else.
#include <memory>

#include "cli/console.h"
#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "platform/held_signals.h"

namespace quillet {

// The repair of the drive just loaded into `state` (`loaded` is how the load
// ended, already shown): shows what it will do, asks, writes and reads back.
// Returns the exit status; on kExitOk the caller shows the drive again.
// `held` keeps the interrupts held from the user's yes on, for the caller to
// let go once it has shown the drive.
int RepairLoadedDrive(DriveState& state, DriveOpener& opener, Console& console, const Status& loaded,
                      std::shared_ptr<HeldSignals>& held);

}  // namespace quillet
