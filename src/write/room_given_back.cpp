#include "write/room_given_back.h"

namespace quillet {

DiscardOutcome GiveRoomBack(Drive& drive, const std::vector<LbaRange>& ranges, uint32_t sectorSize) {
  if (ranges.empty()) return DiscardOutcome::Done;
  DiscardOutcome outcome = DiscardOutcome::Done;
  // A drive cuts a range to what its own requests carry.
  for (const LbaRange& r : ranges) {
    outcome = drive.Discard(r.first * sectorSize, (r.last - r.first + 1) * sectorSize);
    if (outcome != DiscardOutcome::Done) break;
  }
  // What was given back is made to last as a write is; a hole that is lost
  // at a power cut only leaves old bytes in free space.
  if (!drive.Flush() && outcome == DiscardOutcome::Done) outcome = DiscardOutcome::Failed;
  return outcome;
}

}  // namespace quillet
