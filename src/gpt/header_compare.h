#pragma once
// Two GPT headers compared by their fields rather than by their CRCs: the
// load keeps its header with the CRC field zeroed, and a backup differs from
// its primary in the fields that name the copy's own place.
#include <cstdint>

namespace quillet {

// Whether the first `bytes` of the two headers agree, the header CRC field
// left out.
[[nodiscard]] bool SameHeaderBesidesCrc(const uint8_t* a, const uint8_t* b, uint32_t bytes);

// Whether `backup` is the backup of `primary`: the fields both copies share
// (revision, HeaderSize, the usable LBAs, the disk GUID, the entry format
// and the entry array's CRC) agree, and the backup's AlternateLBA names the
// primary's MyLBA. Its own MyLBA and PartitionEntryLBA are its own.
[[nodiscard]] bool BackupMirrorsPrimary(const uint8_t* backup, const uint8_t* primary);

}  // namespace quillet
