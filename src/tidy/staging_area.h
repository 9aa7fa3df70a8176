#pragma once
// Where a move onto its own sectors can stop over on its way: free sectors
// that no table on the drive, old, new or in between, ever places a
// partition on. Copying there first and committing a table that names the
// stop-over means no write ever lands on sectors a valid table relies on.
#include <cstdint>
#include <optional>
#include <vector>

#include "tidy/tidy_plan.h"

namespace quillet {

struct LbaRange {
  uint64_t first;
  uint64_t last;  // inclusive
};

// The highest start of a run of `count` sectors inside [lowest, highest]
// that overlaps none of `taken`, rounded down to `alignSectors` where the
// rounding stays inside the free run. None when no such run exists.
[[nodiscard]] std::optional<uint64_t> FindFreeRun(const std::vector<LbaRange>& taken, uint64_t lowest, uint64_t highest,
                                                  uint32_t count, uint64_t alignSectors);

// For each move of `plan` (same order), the stop-over of a move whose
// destination overlaps its source, or none: for moves clear of their source,
// and for those that find no room. A stop-over stays clear of every
// partition's place in the loaded table and in the plan, of the GPT areas,
// and of every stop-over chosen before it.
[[nodiscard]] std::vector<std::optional<uint64_t>> ChooseStagingAreas(const PlanInput& input, const TidyPlan& plan,
                                                                      uint32_t sectorSize);

}  // namespace quillet
