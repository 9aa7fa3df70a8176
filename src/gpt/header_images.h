#pragma once
// The header sectors the program writes, built in memory and sealed (both
// CRCs filled in): the primary of a table from the loaded header and the
// entries it is to hold, the backup from that primary, and the primary
// rebuilt from a valid backup.
#include <cstdint>

#include "common/limits.h"
#include "gpt/gpt_copy.h"

namespace quillet {

// The first 184 bytes of `loadedHeader` with new CRCs for `entries`, zero
// behind them, into the kMaxSectorSize bytes of `primary`.
void BuildPrimaryImage(const uint8_t* loadedHeader, const uint8_t* entries, uint8_t* primary);

// The backup of the sealed `primary` (kMaxSectorSize bytes) as it stands at
// the primary's AlternateLBA: MyLBA and AlternateLBA swapped, its entry
// array right in front of it on a drive of `sectorSize`-byte sectors, sealed
// for `entries`.
void BuildBackupImage(const uint8_t* primary, uint32_t sectorSize, const uint8_t* entries, uint8_t* backup);

// Both header sectors of a table holding `entries`, as the two builders above
// make them.
struct GptHeaderImages {
  alignas(kBufferAlign) uint8_t primary[kMaxSectorSize] = {};
  alignas(kBufferAlign) uint8_t backup[kMaxSectorSize] = {};
};
void BuildHeaderImages(const uint8_t* loadedHeader, uint32_t sectorSize, const uint8_t* entries,
                       GptHeaderImages& images);

// The primary header as it is to stand at LBA 1, made from the header sector
// of `backup`: MyLBA 1, AlternateLBA the backup's MyLBA, PartitionEntryLBA
// 2, sealed for the backup's entries.
void BuildPrimaryFromBackup(const GptCopy& backup, uint32_t sectorSize, uint8_t* primaryHeader);

}  // namespace quillet
