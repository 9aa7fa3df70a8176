#pragma once
#include <cstdint>

namespace quillet {

struct TailRoom {
  uint64_t sectors = 0;  // 0 when there is no room or less than 99 MiB
  uint64_t last = 0;     // last LBA of the room; the tidy fills it downwards
};

// The free room between `base` (the first LBA after the partitions) and the
// 1 MiB boundary at or below the last LBA in front of the backup entry array.
[[nodiscard]] TailRoom ComputeTailRoom(uint64_t alternateLba, uint32_t sectorSize, uint64_t alignMask, uint64_t base);

}  // namespace quillet
