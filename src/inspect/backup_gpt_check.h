#pragma once
// The backup GPT at the primary header's AlternateLBA, checked against the
// primary as loaded. The tidy rewrites both copies; a backup that is missing
// or differs before it does means the drive was already out of step, which
// the report alone does not show.
#include <optional>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"

namespace quillet {

enum class BackupGptOutcome {
  Matches,
  Missing,     // beyond the drive, no header signature there, or its array off the drive
  CrcInvalid,  // the header's or the entry array's CRC does not hold
  Differs,     // a mirrored header field or the entry array is not the primary's
  Unreadable,  // a read of it failed (only where the check is shown, not acted on)
};

// Reads the backup header and the entry array where it says through `drive`
// and compares them with the primary GPT held in `state`, which must have
// been loaded and checked. A read that fails is the failure, with the
// system's reason: a backup that could not be read is not known to be wrong.
Result<BackupGptOutcome> CheckBackupGpt(Drive& drive, const DriveState& state);

// The check for the drive just loaded into `state`, for showing: nullopt when
// it holds no GPT (an MBR, an empty sector 0, a failed load) or when it does
// not open; Unreadable when a read failed.
std::optional<BackupGptOutcome> CheckLoadedBackupGpt(DriveOpener& opener, const DriveState& state);

// The line that tells the user of a backup that is not in order; nullptr
// when it matches.
const char* BackupGptText(BackupGptOutcome outcome);

}  // namespace quillet
