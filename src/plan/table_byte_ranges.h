#pragma once
// The bytes of the loaded table that the in-use check looks at before a run:
// something using them while the tidy moves or rewrites them would lose its
// writes or see a table change under it.
#include <cstdint>
#include <vector>

#include "inspect/drive_state.h"
#include "platform/drive_in_use.h"

namespace quillet {

// Each used partition, the primary GPT (LBA 1 and its entry array) and the
// backup (its entry array and header).
[[nodiscard]] std::vector<ByteRange> TableByteRanges(const DriveState& state);

// Each used partition of the 128 entries `entries`.
[[nodiscard]] std::vector<ByteRange> PartitionByteRanges(const uint8_t* entries, uint32_t sectorSize);

// The GPT areas of a run that writes tables only (a repair): the primary's,
// the protective MBR included, and a backup's at each of `backupLbas` that
// lies on the drive.
[[nodiscard]] std::vector<ByteRange> GptAreaRanges(uint32_t sectorSize, uint64_t totalSectors,
                                                   const std::vector<uint64_t>& backupLbas);

}  // namespace quillet
