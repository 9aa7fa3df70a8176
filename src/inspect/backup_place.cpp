#include "inspect/backup_place.h"

#include "common/limits.h"

namespace quillet {

uint64_t SectorsBehindBackup(const DriveState& s) {
  // Only a table whose places agree with the drive is one the tidy may
  // rewrite; a backup beyond the end (a drive that shrank) is refused there.
  if (!s.tidyOffered || s.totalSectors <= 0) return 0;
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  return alternateLba < lastLba ? lastLba - alternateLba : 0;
}

uint64_t MiBBehindBackup(const DriveState& s) { return SectorsBehindBackup(s) * s.sectorSize / kAlignBytes; }

void PlaceBackupAtLastLba(uint8_t* header, uint64_t lastLba, uint32_t sectorSize) {
  StoreLe64(header + gpt::kAlternateLbaOffset, lastLba);
  StoreLe64(header + gpt::kLastUsableLbaOffset, gpt::Geometry{sectorSize}.BackupArrayLba(lastLba) - 1);
}

}  // namespace quillet
