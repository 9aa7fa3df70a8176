#pragma once
// The check right before the first write of a tidy: the drive must still be
// the one the user saw. Another program may have changed the table, or the
// disk itself, while the dialog stood open or the confirmation waited.
#include <cstdint>

#include "common/outcome.h"
#include "drive/drive.h"
#include "gpt/gpt_copy.h"
#include "inspect/drive_state.h"

namespace quillet {

// Reads the sector size, the length, sector 0 and the primary header and
// entry array (where the header says) again, past any cache, and compares them with what the load
// saw. When all agree `table` holds the primary GPT exactly as read; else the
// failure is "changed since it was loaded", or the failed read's own.
Status CheckDriveUnchangedSinceLoad(Drive& drive, const DriveState& state, GptCopy& table);

}  // namespace quillet
