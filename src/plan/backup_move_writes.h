#pragma once
// What a table that moves its backup GPT to the last LBA writes besides its
// two copies: the plan names these sectors and the writer writes them, by
// the same tests.
#include <cstdint>

#include "gpt/protective_mbr.h"  // FitProtectiveMbr, which the plan and the writer both ask

namespace quillet {

// Whether the old backup header at `lba` may be cleared once the table of
// `entries` with its backup at `alternateLba` is in force: outside every
// partition and the new backup.
[[nodiscard]] bool OldBackupHeaderInFreeSpace(uint64_t lba, const uint8_t* entries, uint64_t alternateLba,
                                              uint32_t sectorSize);

}  // namespace quillet
