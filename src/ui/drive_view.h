#pragma once
// The drive list and the drive shown: probing drives 0 to 9 into the list,
// following the user's pick, and loading a drive into the record and the
// dialog's controls.
#include <string>

#include "ui/dialog_context.h"

namespace quillet {

// Fills the drive list with "phyN" for each drive that opens, selects the
// first, selects the margin item and shows that drive.
void EnumerateDrives(DialogContext& ctx);

// The drive list's selection changed: shows the picked drive unless it is
// the one shown.
void OnDriveSelChange(DialogContext& ctx);

// The drive shown as a user knows it: path, size and where the system knows
// them, vendor and model or a loop device's file.
[[nodiscard]] std::string ShownDriveName(const DialogContext& ctx);

// Loads drive `driveNumber` and shows it: the sector count, the report and
// the state of the tidy button, or the load's failure in a box.
void ShowDrive(DialogContext& ctx);

}  // namespace quillet
