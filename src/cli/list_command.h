#pragma once
// `quillet-cli list`: the drives that open, as `phyN<TAB>path` lines or, with
// --json, as one array with each drive's size and model.
#include "drive/drive.h"
#include "drive/drive_map.h"

namespace quillet {

// Status 0 when a drive opened; 1 with the devices tried and the system's
// reason for each on standard error when none did.
[[nodiscard]] int ListDrives(const DriveMap& map, DriveOpener& opener, bool json);

}  // namespace quillet
