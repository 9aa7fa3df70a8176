/*
 * Finds places for a run of sectors between ranges that are already taken. StopOverCandidates
 * sorts the taken ranges, walks the gaps between them and offers up to two starts per gap;
 * FindFreeRun takes the first of the result.
 */
#include "plan/staging_area.h"

#include <algorithm>
#include <functional>

#include "gpt/disk_layout.h"

namespace quillet {

std::vector<uint64_t> StopOverCandidates(const std::vector<LbaRange>& taken, uint64_t lowest, uint64_t highest,
                                         uint32_t count, uint64_t alignSectors) {
  std::vector<uint64_t> starts;
  if (count == 0 || highest < lowest) return starts;
  std::vector<LbaRange> sorted;
  for (const LbaRange& r : taken)
    if (r.first <= r.last && r.last >= lowest && r.first <= highest) sorted.push_back(r);
  std::sort(sorted.begin(), sorted.end(), [](const LbaRange& a, const LbaRange& b) { return a.first < b.first; });
  const auto addRun = [&](uint64_t first, uint64_t last) {
    if (last < first || last - first + 1 < count) return;
    // With `alignSectors` 2048 and `count` 1000, the gap 34 to 10000 has top 9001 and gives 8192
    // and 2048. The gap 100 to 1500 holds no aligned start that fits, so it gives 501 and 100.
    const uint64_t top = last - count + 1;
    const uint64_t topAligned = alignSectors ? top - top % alignSectors : top;
    starts.push_back(topAligned >= first ? topAligned : top);
    const uint64_t up = alignSectors ? (first + alignSectors - 1) / alignSectors * alignSectors : first;
    starts.push_back(up <= top ? up : first);
  };
  uint64_t next = lowest;  // the first sector not yet known to be taken
  bool open = true;
  for (const LbaRange& r : sorted) {
    if (r.first > next) addRun(next, r.first - 1);
    // Leaving here also keeps r.last + 1 below from wrapping, as r.last is then less than
    // `highest`.
    if (r.last >= highest) {
      open = false;
      break;
    }
    // Taken ranges may overlap or nest; without the max, a short range inside a longer one would
    // move `next` back into taken sectors.
    next = std::max(next, r.last + 1);
  }
  if (open) addRun(next, highest);
  std::sort(starts.begin(), starts.end(), std::greater<>());
  // A gap of exactly `count` sectors yields the same start twice.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::optional<uint64_t> FindFreeRun(const std::vector<LbaRange>& taken, uint64_t lowest, uint64_t highest,
                                    uint32_t count, uint64_t alignSectors) {
  // The highest free run's highest place is the first candidate.
  const std::vector<uint64_t> starts = StopOverCandidates(taken, lowest, highest, count, alignSectors);
  if (starts.empty()) return std::nullopt;
  return starts.front();
}

}  // namespace quillet
