/*
 * Recognises a protective MBR and adjusts its sector count in memory when the drive's last LBA
 * changes.
 */
#include "gpt/protective_mbr.h"

#include <algorithm>

#include "common/byte_order.h"
#include "gpt/disk_layout.h"

namespace quillet {

bool IsProtectiveMbr(const uint8_t* mbrSector) {
  const uint8_t* entry0 = mbrSector + mbr::kEntryOffset;
  if (entry0[mbr::kTypeOffset] != mbr::kProtectiveType || LoadLe32(entry0 + mbr::kFirstLbaOffset) != 1) return false;
  // Bytes 462 to 509, the three remaining entries.
  for (int i = mbr::kEntryOffset + mbr::kEntryBytes; i < mbr::kSignatureOffset; ++i)
    if (mbrSector[i] != 0) return false;
  return true;
}

bool FitProtectiveMbr(uint8_t* sector, uint64_t oldLastLba, uint64_t newLastLba) {
  if (!IsProtectiveMbr(sector)) return false;
  uint8_t* size = sector + mbr::kEntryOffset + mbr::kSectorCountOffset;
  // The count of sectors behind LBA 0, or all ones when they do not fit.
  const auto covering = [](uint64_t lastLba) { return uint32_t(std::min<uint64_t>(lastLba, 0xFFFFFFFFu)); };
  // A count that did not match the old end is left alone. Going from last LBA 999 to 1999 stores
  // 1999; two ends at or above 0xFFFFFFFF give the same count, so nothing changes.
  if (LoadLe32(size) != covering(oldLastLba) || covering(oldLastLba) == covering(newLastLba)) return false;
  StoreLe32(size, covering(newLastLba));
  return true;
}

}  // namespace quillet
