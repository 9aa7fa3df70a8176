/*
 * Checks the backup GPT on a drive against the primary already held in the drive state, and turns
 * the outcome into a line for the user. The header is located and proved intact before its fields
 * are compared, and only then are its entry array's place and contents checked. The first check
 * that fails decides the outcome.
 */
#include "inspect/backup_gpt_check.h"

#include <array>
#include <cstring>

#include "common/crc32.h"
#include "inspect/mbr_report.h"
#include "res/messages.h"

namespace quillet {
namespace {

// Header fields that are the same in both copies. MyLBA and AlternateLBA are
// swapped in the backup, and its PartitionEntryLBA is its own.
struct Field {
  int offset;
  int bytes;
};
constexpr Field kSameInBoth[] = {
    {8, 4},  // revision
    {gpt::kHeaderSizeOffset, 4},
    {gpt::kFirstUsableLbaOffset, 8},
    {gpt::kLastUsableLbaOffset, 8},
    {56, 16},  // disk GUID
    {gpt::kEntryCountOffset, 4},
    {gpt::kEntrySizeOffset, 4},
    {gpt::kEntryArrayCrcOffset, 4},
};

bool ReadAt(Drive& drive, uint64_t lba, uint32_t sectorSize, void* buffer, uint32_t bytes) {
  return drive.Position(lba * sectorSize) && drive.Read(buffer, bytes);
}

}  // namespace

BackupGptOutcome CheckBackupGpt(Drive& drive, const DriveState& state) {
  const uint32_t sectorSize = state.sectorSize;
  const uint64_t totalSectors = uint64_t(state.totalSectors);
  const uint8_t* primary = state.gptHeader.data();
  const uint64_t alternateLba = LoadLe64(primary + gpt::kAlternateLbaOffset);
  const uint64_t arraySectors = gpt::Geometry{sectorSize}.ArraySectors();

  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  // LBA 0 and 1 hold the MBR and the primary header, so a backup cannot lie there.
  if (alternateLba <= 1 || alternateLba >= totalSectors) return BackupGptOutcome::Missing;
  if (!ReadAt(drive, alternateLba, sectorSize, header.data(), sectorSize)) return BackupGptOutcome::Missing;
  if (std::memcmp(header.data() + gpt::kSignatureOffset, "EFI PART", 8) != 0) return BackupGptOutcome::Missing;

  const uint32_t headerSize = LoadLe32(header.data() + gpt::kHeaderSizeOffset);
  // The size comes from the disk and sets how many bytes the CRC covers, so it must be bounded by
  // the one sector read.
  if (headerSize < gpt::kMinHeaderSize || headerSize > sectorSize) return BackupGptOutcome::CrcInvalid;
  const uint32_t storedCrc = LoadLe32(header.data() + gpt::kHeaderCrcOffset);
  // The header CRC is computed with its own field zeroed, so the stored value has to be taken out
  // first.
  StoreLe32(header.data() + gpt::kHeaderCrcOffset, 0);
  if (Crc32(header.data(), headerSize) != storedCrc) return BackupGptOutcome::CrcInvalid;

  for (const Field& f : kSameInBoth)
    if (std::memcmp(header.data() + f.offset, primary + f.offset, size_t(f.bytes)) != 0)
      return BackupGptOutcome::Differs;
  // With the primary at LBA 1 and its backup at 999, the backup must give 999 as MyLBA and 1 as
  // AlternateLBA.
  if (LoadLe64(header.data() + gpt::kMyLbaOffset) != alternateLba ||
      LoadLe64(header.data() + gpt::kAlternateLbaOffset) != LoadLe64(primary + gpt::kMyLbaOffset))
    return BackupGptOutcome::Differs;

  // Same count and size as the primary's, so the array is 16 KiB.
  const uint64_t entryLba = LoadLe64(header.data() + gpt::kEntryLbaOffset);
  // Subtracting after the range test avoids overflow with a huge entryLba. For 1000 sectors of 512
  // bytes the array takes 32: 968 fits, 969 is Missing.
  if (entryLba < 2 || entryLba > totalSectors || totalSectors - entryLba < arraySectors)
    return BackupGptOutcome::Missing;
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> entries{};
  if (!ReadAt(drive, entryLba, sectorSize, entries.data(), gpt::kArrayBytes)) return BackupGptOutcome::Missing;
  if (Crc32(entries.data(), gpt::kArrayBytes) != LoadLe32(header.data() + gpt::kEntryArrayCrcOffset))
    return BackupGptOutcome::CrcInvalid;
  if (entries != state.gptEntries) return BackupGptOutcome::Differs;
  return BackupGptOutcome::Matches;
}

std::optional<BackupGptOutcome> CheckLoadedBackupGpt(DriveOpener& opener, const DriveState& state) {
  // A load that failed leaves no report; one that read a GPT had a
  // protective MBR in sector 0.
  if (!state.driveReady || state.statusText.empty() || !IsProtectiveMbr(state.mbrSector.data())) return std::nullopt;
  // Opened for reading only, and closed again when the function returns.
  std::unique_ptr<Drive> drive = opener.Open(state.devicePath, OpenMode::Read);
  if (!drive) return std::nullopt;
  return CheckBackupGpt(*drive, state);
}

const char* BackupGptText(BackupGptOutcome outcome) {
  switch (outcome) {
    case BackupGptOutcome::Matches:
      return nullptr;
    case BackupGptOutcome::Missing:
      return text::kBackupGptMissing;
    case BackupGptOutcome::CrcInvalid:
      return text::kBackupGptCrcInvalid;
    case BackupGptOutcome::Differs:
      return text::kBackupGptDiffers;
  }
  // Reached only by a value outside the enumerators; it yields no message, as Matches does.
  return nullptr;
}

}  // namespace quillet
