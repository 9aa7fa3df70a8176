#pragma once
// The bytes a run of a plan writes outside the loaded table's partitions and
// GPT areas: free room it copies into, and where a moved backup GPT goes.
// Something in use there (a loop device over free room, mounted) would be
// overwritten just as a partition would.
#include <vector>

#include "plan/tidy_preview.h"
#include "platform/drive_in_use.h"

namespace quillet {

// Each move's destination and stop-over, and for a run that moves the backup
// GPT, sector 0 and the new backup array and header.
[[nodiscard]] std::vector<ByteRange> PlanByteRanges(const TidyPreview& preview);

}  // namespace quillet
