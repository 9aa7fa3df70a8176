#include "plan/backup_move_writes.h"

#include "common/byte_order.h"
#include "gpt/disk_layout.h"

namespace quillet {

bool OldBackupHeaderInFreeSpace(uint64_t lba, const uint8_t* entries, uint64_t alternateLba, uint32_t sectorSize) {
  // A drive grown by less than the backup's size: the new backup lies over it.
  if (lba >= gpt::Geometry{sectorSize}.BackupArrayLba(alternateLba)) return false;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(e) && gpt::StartingLba(e) <= lba && lba <= gpt::EndingLba(e)) return false;
  }
  return true;
}

}  // namespace quillet
