/*
 * Takes a snapshot of both GPT copies with two seeks and four reads, and compares two such
 * snapshots byte for byte. No signature or CRC is checked here, so a damaged table is read and
 * compared like a sound one.
 */
#include "tidy/gpt_copies.h"

#include <cstring>

#include "res/messages.h"

namespace quillet {

Status ReadGptCopies(Drive& drive, uint32_t sectorSize, uint64_t backupLba, GptCopies& copies) {
  copies.backupLba = backupLba;
  const uint64_t arrayLba = gpt::Geometry{sectorSize}.BackupArrayLba(backupLba);
  if (!drive.Position(sectorSize)) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(copies.primaryHeader.data(), sectorSize))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
  if (!drive.Read(copies.primaryEntries.data(), gpt::kArrayBytes))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
  // The backup lies the other way round, array first, so one seek serves both reads. With 512-byte
  // sectors and backupLba 1000 the array fills 968 to 999 and the header read lands on 1000.
  if (!drive.Position(arrayLba * sectorSize))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(copies.backupEntries.data(), gpt::kArrayBytes))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
  if (!drive.Read(copies.backupHeader.data(), sectorSize))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
  return {};
}

bool SameGptCopies(const GptCopies& a, const GptCopies& b, uint32_t sectorSize) {
  // The header buffers have room for the largest sector, so only the first sectorSize bytes are
  // compared.
  return a.backupLba == b.backupLba && std::memcmp(a.primaryHeader.data(), b.primaryHeader.data(), sectorSize) == 0 &&
         a.primaryEntries == b.primaryEntries && a.backupEntries == b.backupEntries &&
         std::memcmp(a.backupHeader.data(), b.backupHeader.data(), sectorSize) == 0;
}

}  // namespace quillet
