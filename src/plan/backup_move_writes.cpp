#include "plan/backup_move_writes.h"

#include <algorithm>

#include "common/byte_order.h"
#include "gpt/disk_layout.h"
#include "inspect/mbr_report.h"

namespace quillet {

bool FitProtectiveMbr(uint8_t* sector, uint64_t oldLastLba, uint64_t newLastLba) {
  if (!IsProtectiveMbr(sector)) return false;
  uint8_t* size = sector + mbr::kEntryOffset + mbr::kSectorCountOffset;
  // The count of sectors behind LBA 0, or all ones when they do not fit.
  const auto covering = [](uint64_t lastLba) { return uint32_t(std::min<uint64_t>(lastLba, 0xFFFFFFFFu)); };
  if (LoadLe32(size) != covering(oldLastLba) || covering(oldLastLba) == covering(newLastLba)) return false;
  StoreLe32(size, covering(newLastLba));
  return true;
}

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
