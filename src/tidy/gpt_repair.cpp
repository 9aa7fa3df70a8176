/*
 * Restores one GPT copy from the other, in either direction. For a broken primary, the backup at
 * the last LBA is read and checked, kept by the caller, and then read again under the write lock
 * and compared before a primary made from it is written. For a broken backup, the caller passes an
 * open drive, the primary is checked against the load, and a new backup is built from the loaded
 * record. Both ways end in the writer that flushes and reads back what it wrote.
 */
#include "tidy/gpt_repair.h"

#include <array>
#include <cstring>

#include "common/crc32.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"
#include "tidy/drive_recheck.h"
#include "tidy/gpt_rewrite.h"
#include "tidy/write_access.h"

namespace quillet {
namespace {

// Reduces the writer's result to its failure; the flags telling how far the write got are dropped.
Status Written(const GptWriteResult& result) {
  if (result.failure) return *result.failure;
  return {};
}

}  // namespace

Status ReadValidBackupAtEnd(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, GptCopy& copy) {
  const gpt::Geometry geometry{sectorSize};
  // This also keeps the subtractions below from wrapping: a totalSectors of 0 would otherwise make
  // lastLba the largest 64-bit number.
  if (totalSectors < 2 * geometry.PrimaryEnd()) return Status::Fail(FailureCode::TableInvalid, text::kUnknownPartition);
  const uint64_t lastLba = totalSectors - 1;
  uint8_t* header = copy.header.data();
  if (!drive.Position(lastLba * sectorSize)) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(header, sectorSize)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
  if (std::memcmp(header + gpt::kSignatureOffset, "EFI PART", 8) != 0)
    return Status::Fail(FailureCode::TableInvalid, text::kUnknownPartition);

  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSizeOffset);
  // headerSize comes from the disk and sets how many bytes Crc32 reads, so it is bounded before it
  // is used.
  if (headerSize < gpt::kMinHeaderSize || headerSize > sectorSize)
    return Status::Fail(FailureCode::TableInvalid, text::kGptCrcInvalid);
  // The check needs the CRC field zeroed; the copy keeps the header as read.
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> zeroed = copy.header;
  StoreLe32(zeroed.data() + gpt::kHeaderCrcOffset, 0);
  if (Crc32(zeroed.data(), headerSize) != LoadLe32(header + gpt::kHeaderCrcOffset))
    return Status::Fail(FailureCode::TableInvalid, text::kGptCrcInvalid);
  // A header can pass its CRC and still belong elsewhere, such as one copied from another place on
  // a disk; its own MyLBA tells.
  if (LoadLe64(header + gpt::kMyLbaOffset) != lastLba)
    return Status::Fail(FailureCode::TableInvalid, text::kUnknownPartition);
  // The array is read and checksummed as a fixed kArrayBytes, which is right only for this count
  // and entry size.
  if (LoadLe32(header + gpt::kEntryCountOffset) != gpt::kEntries ||
      LoadLe32(header + gpt::kEntrySizeOffset) != gpt::kEntryBytes)
    return Status::Fail(FailureCode::TableInvalid, text::kUnsupportedPartition);

  // The array must lie between the rebuilt primary and the header, and the
  // rebuilt primary array in front of the first usable LBA.
  const uint64_t entryLba = LoadLe64(header + gpt::kEntryLbaOffset);
  // With 512-byte sectors the array takes 32 sectors, so for lastLba 999 the highest start allowed
  // is 967: the array then ends at 998, right in front of the header.
  if (entryLba < geometry.PrimaryEnd() || entryLba > lastLba - geometry.ArraySectors() ||
      LoadLe64(header + gpt::kFirstUsableLbaOffset) < geometry.PrimaryEnd())
    return Status::Fail(FailureCode::TableInvalid, text::kUnsupportedPartition);
  if (!drive.Position(entryLba * sectorSize))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(copy.entries.data(), gpt::kArrayBytes))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
  if (Crc32(copy.entries.data(), gpt::kArrayBytes) != LoadLe32(header + gpt::kEntryArrayCrcOffset))
    return Status::Fail(FailureCode::TableInvalid, text::kGptEntriesCrcInvalid);
  return {};
}

// Opens the drive for reading only and closes it on return. Each failure becomes nullptr, so the
// caller learns that there is no usable backup but not why.
std::unique_ptr<GptCopy> BackupForPrimaryRebuild(DriveOpener& opener, const DriveState& s) {
  if (!s.driveReady || !s.primaryGptInvalid) return nullptr;
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::Read);
  if (!drive) return nullptr;
  auto copy = std::make_unique<GptCopy>();
  if (!ReadValidBackupAtEnd(*drive, s.sectorSize, uint64_t(s.totalSectors), *copy)) return nullptr;
  return copy;
}

// Expects a header whose size field was already checked, since that size bounds the checksum. The
// entry array's CRC is carried over as it is, because the same entries are written behind the new
// header.
void BuildPrimaryFromBackup(const uint8_t* backupHeader, uint32_t sectorSize, uint8_t* primaryHeader) {
  std::memcpy(primaryHeader, backupHeader, sectorSize);
  const uint64_t backupLba = LoadLe64(backupHeader + gpt::kMyLbaOffset);
  StoreLe64(primaryHeader + gpt::kMyLbaOffset, 1);
  StoreLe64(primaryHeader + gpt::kAlternateLbaOffset, backupLba);
  StoreLe64(primaryHeader + gpt::kEntryLbaOffset, 2);
  // The header CRC is computed with its own field at zero and after all other fields are set; a
  // field stored later would make it invalid.
  StoreLe32(primaryHeader + gpt::kHeaderCrcOffset, 0);
  const uint32_t headerSize = LoadLe32(primaryHeader + gpt::kHeaderSizeOffset);
  StoreLe32(primaryHeader + gpt::kHeaderCrcOffset, Crc32(primaryHeader, headerSize));
}

Status RebuildPrimaryFromBackup(DriveOpener& opener, const DriveState& s, const GptCopy& backup) {
  // The writer's lock is held until the drive, opened after it, is closed.
  Result<DriveLock> locked = LockDriveForWriting(opener, s.devicePath);
  if (!locked) return Status(locked.failure());
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!drive) return Status::Fail(FailureCode::OpenFailed, text::kOpenForWriteFailed, opener.LastOpenError());

  // The backup must still be the one the user was shown, read past any cache.
  const Status changed = Status::Fail(FailureCode::DriveChanged, text::kDriveChangedSinceLoad);
  DiskGeometry geometry{};
  int64_t length = 0;
  if (!drive->QueryGeometry(geometry) || !drive->QueryLength(length))
    return DriveFailure(*drive, FailureCode::ReadFailed, text::kDriveInfoFailed);
  // The length must match before the backup is looked for, because its place is worked out from
  // the loaded totalSectors.
  if (geometry.bytesPerSector != s.sectorSize || length != s.diskLength) return changed;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> sector{};
  uint8_t* sector0 = sector.data();
  if (!drive->Position(0)) return DriveFailure(*drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive->Read(sector0, s.sectorSize))
    return DriveFailure(*drive, FailureCode::ReadFailed, text::kReadSector0Failed);
  if (std::memcmp(sector0, s.mbrSector.data(), s.sectorSize) != 0) return changed;
  auto now = std::make_unique<GptCopy>();
  if (Status read = ReadValidBackupAtEnd(*drive, s.sectorSize, uint64_t(s.totalSectors), *now); !read) {
    // A read that fails says nothing of the table; a backup that no longer
    // passes its checks was changed since it was shown.
    if (read.failure().code == FailureCode::ReadFailed) return read;
    return changed;
  }
  // Passing the checks is not enough: another program may have written a different table that is
  // just as valid, so the bytes are compared too.
  if (std::memcmp(now->header.data(), backup.header.data(), s.sectorSize) != 0 || now->entries != backup.entries)
    return changed;

  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  BuildPrimaryFromBackup(backup.header.data(), s.sectorSize, header.data());
  // The write goes to LBA 1, which the writer takes from the MyLBA set in the built header.
  if (Status written = Written(WritePrimaryCopy(*drive, s, header.data(), backup.entries.data())); !written)
    return written;
  Ignore(drive->RereadPartitionTable());  // a refusal leaves it to the restart
  return {};
}

bool BackupRewritable(const DriveState& s) { return s.driveReady && !s.statusText.empty() && GptPlacesAgree(s); }

Status RewriteBackupFromPrimary(Drive& drive, const DriveState& s) {
  // The primary must still be the one loaded, read past any cache.
  auto inForce = std::make_unique<TableOnDrive>();
  // Nothing has been written yet when this returns, so a failure leaves the drive as it was.
  if (Status same = CheckDriveUnchangedSinceLoad(drive, s, *inForce); !same) return same;
  auto images = std::make_unique<GptHeaderImages>();
  // The record's header has its CRC field zeroed, which does no harm here: BuildHeaderImages
  // computes both CRCs anew. Only the backup image is written, at the place its MyLBA names, which
  // is the primary's AlternateLBA.
  BuildHeaderImages(s.gptHeader.data(), s.sectorSize, s.gptEntries.data(), *images);
  return Written(WriteBackupCopy(drive, s, images->backup, s.gptEntries.data()));
}

}  // namespace quillet
