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

// The largest piece one discard call asks for: an NBD request carries its
// length in 32 bits.
inline constexpr uint64_t kDiscardPieceBytes = uint64_t(1) << 30;

// Discards each of `ranges` (sectors of `sectorSize` bytes) in pieces of at
// most kDiscardPieceBytes, then flushes. Done when every piece was given
// back and the flush held; Unsupported at the first piece the drive cannot
// give back, Failed at the first that failed (the rest are left as they
// are). The data is safe either way: the caller goes on.
[[nodiscard]] DiscardOutcome GiveRoomBack(Drive& drive, const std::vector<LbaRange>& ranges, uint32_t sectorSize);

}  // namespace quillet
