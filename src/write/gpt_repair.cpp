#include "write/gpt_repair.h"

#include <array>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "inspect/backup_place.h"
#include "inspect/gpt_header_read.h"
#include "inspect/gpt_report.h"
#include "plan/table_byte_ranges.h"
#include "res/messages.h"
#include "write/drive_recheck.h"
#include "write/gpt_rewrite.h"
#include "write/write_access.h"

namespace quillet {
namespace {

Status Written(const GptWriteResult& result) {
  if (result.failure) return *result.failure;
  return {};
}

}  // namespace

Status ReadValidBackupAt(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t lba, GptCopy& copy) {
  const gpt::Geometry geometry{sectorSize};
  if (totalSectors < 2 * geometry.PrimaryEnd() || lba < geometry.PrimaryEnd() || lba >= totalSectors)
    return Status::Fail(FailureCode::TableInvalid, text::kUnknownPartition);
  const GptHeaderRead read =
      ReadGptHeaderAt(drive, sectorSize, totalSectors, lba, copy.header.data(), copy.entries.data());
  if (read.readFailure) return Status(*read.readFailure);
  if (const char* fault = GptHeaderFaultText(read.fault)) return Status::Fail(FailureCode::TableInvalid, fault);

  // The array must lie between the rebuilt primary and the header, and the
  // rebuilt primary array in front of the first usable LBA.
  const uint8_t* header = copy.header.data();
  const uint64_t entryLba = LoadLe64(header + gpt::kEntryLbaOffset);
  if (entryLba < geometry.PrimaryEnd() || entryLba + geometry.ArraySectors() > lba ||
      LoadLe64(header + gpt::kFirstUsableLbaOffset) < geometry.PrimaryEnd())
    return Status::Fail(FailureCode::TableInvalid, text::kUnsupportedPartition);
  // A backup before the last LBA is first written again at the last LBA:
  // its sectors there must be outside every partition.
  const uint64_t movedArrayLba = geometry.BackupArrayLba(totalSectors - 1);
  if (lba != totalSectors - 1)
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* entry = gpt::Entry(copy.entries.data(), slot);
      if (!gpt::IsEmpty(entry) && gpt::EndingLba(entry) >= movedArrayLba)
        return Status::Fail(FailureCode::TableInvalid, text::kUnsupportedPartition);
    }
  return {};
}

Result<std::unique_ptr<GptCopy>> BackupForPrimaryRebuild(DriveOpener& opener, const DriveState& s) {
  if (s.load != LoadState::GptPrimaryBroken || s.totalSectors <= 0) return std::unique_ptr<GptCopy>();
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::Read);
  if (!drive) return OpenFailure(opener, text::kOpenDriveFailed);
  const uint64_t totalSectors = uint64_t(s.totalSectors);
  auto copy = std::make_unique<GptCopy>();
  // A backup that fails its checks is none. A read that fails says nothing
  // of the backup there: the other place is still looked at, and with no
  // valid backup found the first failed read is the answer.
  std::optional<Failure> readFailure;
  const auto failed = [&readFailure](Failure failure) {
    if (!readFailure) readFailure = std::move(failure);
  };
  const auto validAt = [&](uint64_t lba) {
    Status read = ReadValidBackupAt(*drive, s.sectorSize, totalSectors, lba, *copy);
    if (!read && read.failure().code == FailureCode::ReadFailed) failed(read.failure());
    return bool(read);
  };
  const auto none = [&readFailure]() -> Result<std::unique_ptr<GptCopy>> {
    if (readFailure) return *readFailure;
    return std::unique_ptr<GptCopy>();
  };
  // Firmware's own second chance first; then the backup the broken primary
  // names, which a drive that grew keeps at its old end.
  if (validAt(totalSectors - 1)) return copy;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> primary{};
  if (!drive->Position(s.sectorSize)) {
    failed(DriveFailure(*drive, FailureCode::ReadFailed, text::kSeekReadFailed));
    return none();
  }
  if (!drive->Read(primary.data(), s.sectorSize)) {
    failed(DriveFailure(*drive, FailureCode::ReadFailed, text::kReadGptFailed));
    return none();
  }
  const uint64_t alternateLba = LoadLe64(primary.data() + gpt::kAlternateLbaOffset);
  if (alternateLba == totalSectors - 1 || !validAt(alternateLba)) return none();
  return copy;
}

bool BackupBeforeLastLba(const DriveState& s, const GptCopy& backup) {
  return LoadLe64(backup.header.data() + gpt::kMyLbaOffset) != uint64_t(s.totalSectors) - 1;
}

std::string PrimaryRebuildHint(const DriveState& s, const GptCopy& backup) {
  if (!BackupBeforeLastLba(s, backup)) return text::kPrimaryBrokenBackupValid;
  return Format(text::kPrimaryBrokenBackupBeforeEndValid,
                static_cast<unsigned long long>(LoadLe64(backup.header.data() + gpt::kMyLbaOffset)));
}

Result<WriteAccess> TakeRebuildAccess(DriveOpener& opener, const DriveState& s, const GptCopy& backup) {
  // The loaded primary is broken: what the rebuild writes and keeps is the
  // backup's table, its GPT areas where they are to stand and every
  // partition it lists.
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  std::vector<ByteRange> touched = GptAreaRanges(s.sectorSize, uint64_t(s.totalSectors),
                                                 {LoadLe64(backup.header.data() + gpt::kMyLbaOffset), lastLba});
  const std::vector<ByteRange> partitions = PartitionByteRanges(backup.entries.data(), s.sectorSize);
  touched.insert(touched.end(), partitions.begin(), partitions.end());
  return TakeAccessTo(s.devicePath, opener, touched);
}

Status RebuildPrimaryFromBackup(DriveOpener& opener, const DriveState& s, const GptCopy& backup) {
  // The writer's lock is held until the drive, opened after it, is closed.
  Result<WriteAccess> access = TakeRebuildAccess(opener, s, backup);
  if (!access) return Status(access.failure());
  std::unique_ptr<Drive>& drive = access.value().drive;

  // The backup must still be the one the user was shown, read past any cache.
  const Status changed = Status::Fail(FailureCode::DriveChanged, text::kDriveChangedSinceLoad);
  DiskGeometry geometry{};
  int64_t length = 0;
  if (!drive->QueryGeometry(geometry) || !drive->QueryLength(length))
    return DriveFailure(*drive, FailureCode::ReadFailed, text::kDriveInfoFailed);
  if (geometry.bytesPerSector != s.sectorSize || length != s.diskLength) return changed;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> sector{};
  uint8_t* sector0 = sector.data();
  if (!drive->Position(0)) return DriveFailure(*drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive->Read(sector0, s.sectorSize))
    return DriveFailure(*drive, FailureCode::ReadFailed, text::kReadSector0Failed);
  if (std::memcmp(sector0, s.mbrSector.data(), s.sectorSize) != 0) return changed;
  const uint64_t backupLba = LoadLe64(backup.header.data() + gpt::kMyLbaOffset);
  auto now = std::make_unique<GptCopy>();
  if (Status read = ReadValidBackupAt(*drive, s.sectorSize, uint64_t(s.totalSectors), backupLba, *now); !read) {
    // A read that fails says nothing of the table; a backup that no longer
    // passes its checks was changed since it was shown.
    if (read.failure().code == FailureCode::ReadFailed) return read;
    return changed;
  }
  if (std::memcmp(now->header.data(), backup.header.data(), s.sectorSize) != 0 || now->entries != backup.entries)
    return changed;

  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  BuildPrimaryFromBackup(backup, s.sectorSize, header.data());
  if (!BackupBeforeLastLba(s, backup)) {
    if (Status written = Written(WritePrimaryCopy(*drive, s, header.data(), backup.entries.data())); !written)
      return written;
  } else {
    // Firmware looks for the second copy at the last LBA only: the table
    // goes there first and is read back, as the tidy's backup move does,
    // then the primary, then the old backup header is cleared.
    PlaceBackupAtLastLba(header.data(), uint64_t(s.totalSectors) - 1, s.sectorSize);
    auto images = std::make_unique<GptHeaderImages>();
    BuildHeaderImages(header.data(), s.sectorSize, backup.entries.data(), *images);
    // A sector left behind after the table is whole (the old header, the
    // protective MBR's size) costs nothing firmware reads: not a failure.
    if (Status written = Written(WriteGptCopies(*drive, s, *images, backup.entries.data(), backupLba)); !written)
      return written;
  }
  Ignore(drive->RereadPartitionTable());  // a refusal leaves it to the restart
  return {};
}

bool BackupRewritable(const DriveState& s) { return s.load == LoadState::Gpt && BackupPlaceAgrees(s); }

Status RewriteBackupFromPrimary(Drive& drive, const DriveState& s) {
  // The primary must still be the one loaded, read past any cache.
  auto inForce = std::make_unique<GptCopy>();
  if (Status same = CheckDriveUnchangedSinceLoad(drive, s, *inForce); !same) return same;
  auto images = std::make_unique<GptHeaderImages>();
  BuildHeaderImages(s.gptHeader.data(), s.sectorSize, s.gptEntries.data(), *images);
  return Written(WriteBackupCopy(drive, s, images->backup, s.gptEntries.data()));
}

}  // namespace quillet
