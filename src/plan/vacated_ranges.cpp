/*
 * Works out which sectors hold nothing the new table needs once a run is over. Old places are
 * gathered in one list and places still in use in another; both are sorted and joined, then the
 * second is cut out of the first. Ranges include both ends, so every sum here takes or adds one.
 */
#include "plan/vacated_ranges.h"

#include <algorithm>

#include "common/byte_order.h"

namespace quillet {
namespace {

// `ranges` sorted by start, overlapping or adjacent ones joined.
std::vector<LbaRange> Merged(std::vector<LbaRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const LbaRange& a, const LbaRange& b) { return a.first < b.first; });
  std::vector<LbaRange> out;
  for (const LbaRange& r : ranges) {
    // Subtracting from `first` instead of adding to `last` avoids a wrap when `last` is
    // UINT64_MAX, as in the kept list. {10, 19} and {20, 29} join, since 20 - 1 <= 19.
    if (!out.empty() && (r.first == 0 || r.first - 1 <= out.back().last))
      out.back().last = std::max(out.back().last, r.last);
    else
      out.push_back(r);
  }
  return out;
}

// `from` less every sector of `cut`; both merged.
std::vector<LbaRange> Without(const std::vector<LbaRange>& from, const std::vector<LbaRange>& cut) {
  std::vector<LbaRange> out;
  for (LbaRange r : from) {
    bool left = true;
    for (const LbaRange& c : cut) {
      if (c.last < r.first) continue;
      // Sorted cuts allow the early stop: later ones start further on still.
      if (c.first > r.last) break;
      if (c.first > r.first) out.push_back({r.first, c.first - 1});
      if (c.last >= r.last) {
        left = false;
        break;
      }
      // Cutting {20, 29} from {10, 50} emits {10, 19} and goes on with {30, 50}. This cannot wrap,
      // as `c.last` is below `r.last` here.
      r.first = c.last + 1;
    }
    if (left) out.push_back(r);
  }
  return out;
}

void AddPartitions(const uint8_t* entries, std::vector<LbaRange>& ranges) {
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(e) && gpt::StartingLba(e) <= gpt::EndingLba(e))
      ranges.push_back({gpt::StartingLba(e), gpt::EndingLba(e)});
  }
}

// A GPT copy's entry array and header, the array in front of the header.
LbaRange BackupArea(uint64_t headerLba, const gpt::Geometry& geometry) {
  return {geometry.BackupArrayLba(headerLba), headerLba};
}

}  // namespace

std::vector<LbaRange> VacatedRanges(const TidyPreview& preview) {
  const gpt::Geometry geometry{preview.input.sectorSize};
  if (preview.input.sectorSize == 0 || !preview.input.entries ||
      preview.input.totalSectors <= 2 * geometry.PrimaryEnd())
    return {};
  std::vector<LbaRange> left;
  AddPartitions(preview.input.entries, left);
  for (const PlannedMove& m : preview.plan.moves) {
    // With a count of 0, the end would fall before the start.
    if (m.count == 0) continue;
    left.push_back({m.source, m.source + m.count - 1});
    if (m.stopOver) left.push_back({*m.stopOver, *m.stopOver + m.count - 1});
  }
  if (preview.MovesBackup() && preview.oldBackupLba >= geometry.ArraySectors())
    left.push_back(BackupArea(preview.oldBackupLba, geometry));

  // What the new table relies on: sector 0, both GPT copies where it has
  // them, and every partition it names.
  const uint8_t* header = preview.header.data();
  const uint64_t lastLba = preview.input.totalSectors - 1;
  const uint64_t arrayLba = LoadLe64(header + gpt::kEntryLbaOffset);
  const uint64_t backupLba = LoadLe64(header + gpt::kAlternateLbaOffset);
  // The last range covers all beyond the drive's end, so no result reaches past it.
  std::vector<LbaRange> kept{
      {0, geometry.PrimaryEnd() - 1}, {arrayLba, arrayLba + geometry.ArraySectors() - 1}, {lastLba + 1, UINT64_MAX}};
  if (backupLba >= geometry.ArraySectors()) kept.push_back(BackupArea(backupLba, geometry));
  AddPartitions(preview.NewTableEntries(), kept);
  // Cutting comes last because old and new places may overlap: 1000 sectors moved from 5000 to
  // 4500 vacate only 5500 to 5999.
  return Without(Merged(std::move(left)), Merged(std::move(kept)));
}

std::vector<LbaRange> RangesToDiscard(const TidyPreview& preview) {
  if (!preview.givesStorageBack) return {};
  return VacatedRanges(preview);
}

uint64_t SectorsOf(const std::vector<LbaRange>& ranges) {
  uint64_t sectors = 0;
  // Overlapping ranges would be counted twice, so pass merged ones.
  for (const LbaRange& r : ranges) sectors += r.last - r.first + 1;
  return sectors;
}

}  // namespace quillet
