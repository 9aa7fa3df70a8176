/*
 * Lists, in bytes, the areas a planned tidy writes to: each move's destination, its staging area
 * if it has one, and the places touched when the backup GPT moves. Sources are not listed as such.
 */
#include "tidy/plan_byte_ranges.h"

#include "tidy/staging_area.h"

namespace quillet {

std::vector<ByteRange> PlanByteRanges(const TidyPreview& preview) {
  const uint64_t sector = preview.input.sectorSize;
  std::vector<ByteRange> ranges;
  // Parallel to plan.moves: stops[i] belongs to move i and is empty when that move needs no
  // staging area.
  const std::vector<std::optional<uint64_t>> stops =
      ChooseStagingAreas(preview.input, preview.plan, preview.input.sectorSize);
  for (size_t i = 0; i < preview.plan.moves.size(); ++i) {
    const PlannedMove& m = preview.plan.moves[i];
    ranges.push_back({m.destination * sector, uint64_t(m.count) * sector});
    if (stops[i]) ranges.push_back({*stops[i] * sector, uint64_t(m.count) * sector});
  }
  if (preview.MovesBackup()) {
    const uint64_t lastLba = preview.input.totalSectors - 1;
    const uint64_t arrayLba = gpt::Geometry{preview.input.sectorSize}.BackupArrayLba(lastLba);
    ranges.push_back({0, sector});
    ranges.push_back({arrayLba * sector, (lastLba - arrayLba + 1) * sector});
  }
  return ranges;
}

}  // namespace quillet
