#include "inspect/backup_gpt_check.h"

#include <array>
#include <cstring>

#include "inspect/gpt_header_read.h"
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

}  // namespace

Result<BackupGptOutcome> CheckBackupGpt(Drive& drive, const DriveState& state) {
  const uint32_t sectorSize = state.sectorSize;
  const uint64_t totalSectors = uint64_t(state.totalSectors);
  const uint8_t* primary = state.gptHeader.data();
  const uint64_t alternateLba = LoadLe64(primary + gpt::kAlternateLbaOffset);
  if (alternateLba <= 1 || alternateLba >= totalSectors) return BackupGptOutcome::Missing;

  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> entries{};
  const GptHeaderRead read =
      ReadGptHeaderAt(drive, sectorSize, totalSectors, alternateLba, header.data(), entries.data());
  // A read that fails is no verdict on the backup: it must not be rewritten
  // over sectors that could not be read.
  if (read.readFailure) return *read.readFailure;
  switch (read.fault) {
    case GptHeaderFault::NoSignature:
    case GptHeaderFault::ArrayPlace:
      return BackupGptOutcome::Missing;
    case GptHeaderFault::HeaderSize:
    case GptHeaderFault::HeaderCrc:
    case GptHeaderFault::ArrayCrc:
      return BackupGptOutcome::CrcInvalid;
    case GptHeaderFault::MyLba:
    case GptHeaderFault::EntryFormat:
      return BackupGptOutcome::Differs;
    case GptHeaderFault::None:
      break;
  }
  for (const Field& f : kSameInBoth)
    if (std::memcmp(header.data() + f.offset, primary + f.offset, size_t(f.bytes)) != 0)
      return BackupGptOutcome::Differs;
  if (LoadLe64(header.data() + gpt::kAlternateLbaOffset) != LoadLe64(primary + gpt::kMyLbaOffset))
    return BackupGptOutcome::Differs;
  if (entries != state.gptEntries) return BackupGptOutcome::Differs;
  return BackupGptOutcome::Matches;
}

std::optional<BackupGptOutcome> CheckLoadedBackupGpt(DriveOpener& opener, const DriveState& state) {
  if (state.load != LoadState::Gpt) return std::nullopt;
  std::unique_ptr<Drive> drive = opener.Open(state.devicePath, OpenMode::Read);
  if (!drive) return std::nullopt;
  const Result<BackupGptOutcome> checked = CheckBackupGpt(*drive, state);
  return checked ? checked.value() : BackupGptOutcome::Unreadable;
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
    case BackupGptOutcome::Unreadable:
      return text::kBackupGptUnreadable;
  }
  return nullptr;
}

}  // namespace quillet
