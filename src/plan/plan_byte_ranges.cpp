/*
 * Converts a plan's write targets from sectors to byte offsets and lengths. Move sources are left
 * out, and ranges may overlap, since nothing merges them.
 */
#include "plan/plan_byte_ranges.h"

namespace quillet {

std::vector<ByteRange> PlanByteRanges(const TidyPreview& preview) {
  const uint64_t sector = preview.input.sectorSize;
  std::vector<ByteRange> ranges;
  for (const PlannedMove& m : preview.plan.moves) {
    ranges.push_back({m.destination * sector, uint64_t(m.count) * sector});
    if (m.stopOver) ranges.push_back({*m.stopOver * sector, uint64_t(m.count) * sector});
  }
  if (preview.MovesBackup()) {
    const uint64_t lastLba = preview.input.totalSectors - 1;
    const uint64_t arrayLba = gpt::Geometry{preview.input.sectorSize}.BackupArrayLba(lastLba);
    ranges.push_back({0, sector});
    // The + 1 takes in the header sector behind the array: with 512-byte sectors, 32 + 1 sectors
    // or 16896 bytes.
    ranges.push_back({arrayLba * sector, (lastLba - arrayLba + 1) * sector});
  }
  return ranges;
}

}  // namespace quillet
