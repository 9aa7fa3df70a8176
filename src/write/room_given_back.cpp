#include "write/room_given_back.h"

#include <algorithm>

namespace quillet {

DiscardOutcome GiveRoomBack(Drive& drive, const std::vector<LbaRange>& ranges, uint32_t sectorSize) {
  if (ranges.empty()) return DiscardOutcome::Done;
  const uint64_t piece = kDiscardPieceBytes / sectorSize * sectorSize;
  DiscardOutcome outcome = DiscardOutcome::Done;
  for (const LbaRange& r : ranges) {
    uint64_t at = r.first * sectorSize;
    const uint64_t end = (r.last + 1) * sectorSize;
    while (outcome == DiscardOutcome::Done && at < end) {
      const uint64_t bytes = std::min(piece, end - at);
      outcome = drive.Discard(at, bytes);
      at += bytes;
    }
    if (outcome != DiscardOutcome::Done) break;
  }
  // What was given back is made to last as a write is; a hole that is lost
  // at a power cut only leaves old bytes in free space.
  if (!drive.Flush() && outcome == DiscardOutcome::Done) outcome = DiscardOutcome::Failed;
  return outcome;
}

}  // namespace quillet
