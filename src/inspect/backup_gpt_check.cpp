/*
 * Judges the backup GPT in stages: its address from the primary header, then its header and array
 * on their own, and only a copy that holds is compared with the loaded primary. The check for
 * display opens the drive itself and turns a read failure into an outcome.
 */
#include "inspect/backup_gpt_check.h"

#include "gpt/gpt_copy.h"
#include "gpt/header_compare.h"
#include "inspect/gpt_header_read.h"
#include "res/messages.h"

namespace quillet {

Result<BackupGptOutcome> CheckBackupGpt(Drive& drive, const DriveState& state) {
  const uint32_t sectorSize = state.sectorSize;
  const uint64_t totalSectors = uint64_t(state.totalSectors);
  const uint8_t* primary = state.gptHeader.data();
  const uint64_t alternateLba = LoadLe64(primary + gpt::kAlternateLbaOffset);
  // LBA 0 holds the protective MBR and LBA 1 the primary header, so neither can be the backup's
  // place; on a drive of 1000 sectors, 2 to 999 go on to the read.
  if (alternateLba <= 1 || alternateLba >= totalSectors) return BackupGptOutcome::Missing;

  GptCopy backup;
  const GptHeaderRead read =
      ReadGptHeaderAt(drive, sectorSize, totalSectors, alternateLba, backup.header.data(), backup.entries.data());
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
    // The loaded primary passed these same checks, so a backup that fails one cannot mirror it.
    case GptHeaderFault::MyLba:
    case GptHeaderFault::EntryFormat:
      return BackupGptOutcome::Differs;
    case GptHeaderFault::None:
      break;
  }
  // All 16,384 array bytes are compared, so a difference in an unused slot counts too.
  if (!BackupMirrorsPrimary(backup.header.data(), primary) || backup.entries != state.gptEntries)
    return BackupGptOutcome::Differs;
  return BackupGptOutcome::Matches;
}

std::optional<BackupGptOutcome> CheckLoadedBackupGpt(DriveOpener& opener, const DriveState& state) {
  if (state.load != LoadState::Gpt) return std::nullopt;
  std::unique_ptr<Drive> drive = opener.Open(state.devicePath, OpenMode::Read);
  if (!drive) return std::nullopt;
  const Result<BackupGptOutcome> checked = CheckBackupGpt(*drive, state);
  // The failure's message and reason are dropped here; the caller sees only the outcome.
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
