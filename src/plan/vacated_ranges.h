#pragma once
// The places a run leaves behind once its last table is on the drive: the
// old places of the partitions it moved, the stop-overs it used and the old
// place of a backup GPT it moved to the last LBA. No table names them any
// more, so an image file can give their storage back; what the new table
// names (partitions and both GPT areas, sector 0 included) never counts.
#include <vector>

#include "plan/staging_area.h"
#include "plan/tidy_preview.h"

namespace quillet {

// The sectors `preview`'s run vacates, sorted and merged: every partition
// place the loaded table names, each move's source and stop-over, and a
// moved backup's old entry array and header, less every partition of the
// new table, sector 0, the primary GPT and the backup GPT where the new
// table has them. A plan of a drive that gives storage back and one that
// does not vacate the same sectors.
[[nodiscard]] std::vector<LbaRange> VacatedRanges(const TidyPreview& preview);

// What the run gives back once it committed: the vacated sectors on a drive
// that gives storage back (an image file), none on one that keeps its bytes
// on a device of its own. A plan that changes no partition's place and
// leaves the backup where it is vacates nothing.
[[nodiscard]] std::vector<LbaRange> RangesToDiscard(const TidyPreview& preview);

// The sectors of `ranges` together.
[[nodiscard]] uint64_t SectorsOf(const std::vector<LbaRange>& ranges);

}  // namespace quillet
