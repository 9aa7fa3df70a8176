#pragma once
// The drive list and loading: probing drives 0 to 9, following the user's
// pick, and loading a drive into the record and the dialog.
#include "inspect/dialog_context.h"

namespace quillet {

// Fills the drive list with "phyN" for each drive that opens, selects the
// first, selects the margin item and loads that drive.
void EnumerateDrives(DialogContext& ctx);

// The drive list's selection changed: loads the picked drive unless it is
// the one shown.
void OnDriveSelChange(DialogContext& ctx);

// Loads drive `driveNumber`: geometry, length, sector 0, then the MBR or GPT
// report; on a GPT drive with something to move, the tail room, and the
// tidy button enabled. Reports its own failures.
void LoadDrive(DialogContext& ctx);

}  // namespace quillet
