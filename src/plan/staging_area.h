#pragma once
// Where a move onto its own sectors can stop over on its way: free sectors
// that no table on the drive, old, new or in between, ever places a
// partition on. Copying there first and committing a table that names the
// stop-over means no write ever lands on sectors a valid table relies on.
#include <cstdint>
#include <optional>
#include <vector>

#include "plan/tidy_plan.h"

namespace quillet {

struct LbaRange {
  uint64_t first;
  uint64_t last;  // inclusive
};

// The highest start of a run of `count` sectors inside [lowest, highest]
// that overlaps none of `taken`, rounded down to `alignSectors` where the
// rounding stays inside the free run: the first of StopOverCandidates.
// None when no such run exists.
[[nodiscard]] std::optional<uint64_t> FindFreeRun(const std::vector<LbaRange>& taken, uint64_t lowest, uint64_t highest,
                                                  uint32_t count, uint64_t alignSectors);

// Every start a stop-over of `count` sectors may take inside [lowest,
// highest] clear of `taken`: in each free run, its highest and its lowest
// place, each on an `alignSectors` boundary where that stays inside the run.
// Highest first.
[[nodiscard]] std::vector<uint64_t> StopOverCandidates(const std::vector<LbaRange>& taken, uint64_t lowest,
                                                       uint64_t highest, uint32_t count, uint64_t alignSectors);

}  // namespace quillet
