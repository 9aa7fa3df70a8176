#pragma once
// The last step of a run that committed: the places it vacated given back
// to the image file that holds the drive, so that the image takes no more
// room than the data it holds. Only once the final table is written, read
// back and flushed: until then a table on the drive may still name them.
#include <cstdint>
#include <vector>

#include "drive/drive.h"
#include "plan/staging_area.h"

namespace quillet {

// Discards each of `ranges` (sectors of `sectorSize` bytes), then flushes.
// Done when every range was given back and the flush held; Unsupported at
// the first range the drive cannot give back, Failed at the first that
// failed (the rest are left as they are). The data is safe either way: the
// caller goes on.
[[nodiscard]] DiscardOutcome GiveRoomBack(Drive& drive, const std::vector<LbaRange>& ranges, uint32_t sectorSize);

}  // namespace quillet
