/*
 * Measures the aligned free room between the last partition and the backup GPT.
 */
#include "inspect/tail_room.h"

#include "gpt/disk_layout.h"

namespace quillet {

namespace {
constexpr uint64_t kMinRoomBytes = 99ull * 1024 * 1024;
}

TailRoom ComputeTailRoom(uint64_t alternateLba, uint32_t sectorSize, uint64_t alignMask, uint64_t base) {
  const uint64_t arraySectors = gpt::Geometry{sectorSize}.ArraySectors();
  const uint64_t roomLimit = (alternateLba - arraySectors - 1) & alignMask;
  TailRoom room;
  if (roomLimit <= base) return room;
  room.sectors = roomLimit - base;
  room.last = roomLimit - 1;
  // Only the count is cleared: `last` stays set, so a room that is too small can still be told
  // from no room, where both fields are 0.
  if (room.sectors * sectorSize < kMinRoomBytes) room.sectors = 0;
  return room;
}

}  // namespace quillet
