/*
 * Builds sealed header sectors in memory. The backup is derived from the finished primary, so
 * BuildHeaderImages must make the primary first; the way back starts from a backup copy instead.
 * Each builder sets its place fields before SealHeader, as the CRC covers them.
 */
#include "gpt/header_images.h"

#include <cstring>

#include "gpt/disk_layout.h"
#include "gpt/header_crc.h"

namespace quillet {

void BuildPrimaryImage(const uint8_t* loadedHeader, const uint8_t* entries, uint8_t* primary) {
  std::memset(primary, 0, kMaxSectorSize);
  std::memcpy(primary, loadedHeader, gpt::kHeaderImageBytes);
  SealHeader(primary, entries);
}

void BuildBackupImage(const uint8_t* primary, uint32_t sectorSize, const uint8_t* entries, uint8_t* backup) {
  std::memcpy(backup, primary, kMaxSectorSize);
  const uint64_t myLba = LoadLe64(primary + gpt::kMyLbaOffset);
  const uint64_t alternateLba = LoadLe64(primary + gpt::kAlternateLbaOffset);
  StoreLe64(backup + gpt::kMyLbaOffset, alternateLba);
  StoreLe64(backup + gpt::kAlternateLbaOffset, myLba);
  // With AlternateLBA 999 and 512-byte sectors, the array starts at 999 - 32 = 967.
  StoreLe64(backup + gpt::kEntryLbaOffset, gpt::Geometry{sectorSize}.BackupArrayLba(alternateLba));
  SealHeader(backup, entries);
}

void BuildHeaderImages(const uint8_t* loadedHeader, uint32_t sectorSize, const uint8_t* entries,
                       GptHeaderImages& images) {
  BuildPrimaryImage(loadedHeader, entries, images.primary);
  BuildBackupImage(images.primary, sectorSize, entries, images.backup);
}

void BuildPrimaryFromBackup(const GptCopy& backup, uint32_t sectorSize, uint8_t* primaryHeader) {
  // Copies the whole sector but writes only sectorSize bytes; anything behind them in
  // primaryHeader stays as it was.
  std::memcpy(primaryHeader, backup.header.data(), sectorSize);
  StoreLe64(primaryHeader + gpt::kMyLbaOffset, 1);
  StoreLe64(primaryHeader + gpt::kAlternateLbaOffset, LoadLe64(backup.header.data() + gpt::kMyLbaOffset));
  StoreLe64(primaryHeader + gpt::kEntryLbaOffset, 2);
  SealHeader(primaryHeader, backup.entries.data());
}

}  // namespace quillet
