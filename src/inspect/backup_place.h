#pragma once
// Where the backup GPT of the loaded drive stands against the drive's end. A
// drive copied with dd onto a bigger disk, or a disk image that was grown,
// keeps its backup GPT at the old end: the sectors behind it are not used.
#include <cstdint>

#include "inspect/drive_state.h"

namespace quillet {

// The sectors behind the backup GPT header: last LBA − AlternateLBA when the
// tidy is offered and the backup stands in front of the last LBA, else 0.
[[nodiscard]] uint64_t SectorsBehindBackup(const DriveState& state);

// Those sectors in whole MiB.
[[nodiscard]] uint64_t MiBBehindBackup(const DriveState& state);

// `header` (a GPT header sector) made to place its backup at `lastLba`:
// AlternateLBA = lastLba and LastUsableLBA = lastLba − array sectors − 1.
// The CRCs are left to whoever writes it.
void PlaceBackupAtLastLba(uint8_t* header, uint64_t lastLba, uint32_t sectorSize);

}  // namespace quillet
