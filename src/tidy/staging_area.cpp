#include "tidy/staging_area.h"

#include <algorithm>

#include "inspect/disk_layout.h"
#include "tidy/copy_sector_range.h"

namespace quillet {

std::optional<uint64_t> FindFreeRun(const std::vector<LbaRange>& taken, uint64_t lowest, uint64_t highest,
                                    uint32_t count, uint64_t alignSectors) {
  if (count == 0 || highest < lowest) return std::nullopt;
  std::vector<LbaRange> sorted;
  for (const LbaRange& r : taken)
    if (r.first <= r.last && r.last >= lowest && r.first <= highest) sorted.push_back(r);
  // Highest end first: each gap lies between one taken range and the next.
  std::sort(sorted.begin(), sorted.end(), [](const LbaRange& a, const LbaRange& b) { return a.last > b.last; });
  uint64_t gapLast = highest;  // the top of the gap below everything seen so far
  bool gapExists = true;
  for (size_t i = 0; i <= sorted.size() && gapExists; ++i) {
    const uint64_t gapFirst = i < sorted.size() ? std::max(lowest, sorted[i].last + 1) : lowest;
    // Taken ranges may overlap or nest, as the old and new place of one partition can.
    if (i < sorted.size() && sorted[i].last >= gapLast) {
      // Reaches over the gap's top: the gap starts below this range.
    } else if (gapLast >= gapFirst && gapLast - gapFirst + 1 >= count) {
      // With 300 to 399 taken, highest 500, count 50 and alignment 8, the gap is 400 to 500: start
      // 451 rounds down to 448.
      const uint64_t start = gapLast - count + 1;
      const uint64_t aligned = alignSectors ? start - start % alignSectors : start;
      return aligned >= gapFirst ? aligned : start;
    }
    if (i < sorted.size()) {
      // Nothing free can lie below such a range, and stopping here also keeps first - 1 from
      // wrapping at sector 0.
      if (sorted[i].first <= lowest)
        gapExists = false;
      else
        gapLast = std::min(gapLast, sorted[i].first - 1);
    }
  }
  return std::nullopt;
}

std::vector<std::optional<uint64_t>> ChooseStagingAreas(const PlanInput& input, const TidyPlan& plan,
                                                        uint32_t sectorSize) {
  std::vector<LbaRange> taken;
  for (const uint8_t* table : {input.entries, plan.newEntries.data()})
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(table, slot);
      if (!gpt::IsEmpty(e)) taken.push_back({gpt::StartingLba(e), gpt::EndingLba(e)});
    }
  // The protective MBR and the primary GPT lie below FirstUsableLBA whatever
  // the header says; the backup array and header above the usable area.
  const uint64_t lowest = std::max<uint64_t>(input.firstUsableLba, gpt::Geometry{sectorSize}.PrimaryEnd());
  uint64_t highest = std::min(input.lastUsableLba, input.totalSectors - 1);
  if (input.backupArrayLba > 0) highest = std::min(highest, input.backupArrayLba - 1);

  std::vector<std::optional<uint64_t>> stops;
  for (const PlannedMove& move : plan.moves) {
    if (!RunsOverlap(move.source, move.destination, move.count)) {
      stops.push_back(std::nullopt);
      continue;
    }
    const auto stop = FindFreeRun(taken, lowest, highest, move.count, input.alignSectors);
    if (stop) taken.push_back({*stop, *stop + move.count - 1});
    stops.push_back(stop);
  }
  return stops;
}

}  // namespace quillet
