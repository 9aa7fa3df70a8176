#include "cli/repair_command.h"

#include <iostream>
#include <memory>

#include "cli/exit_status.h"
#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "res/messages.h"
#include "write/gpt_repair.h"
#include "write/write_access.h"

namespace quillet {
namespace {

int RebuildPrimary(const DriveState& s, DriveOpener& opener, Console& console, std::shared_ptr<HeldSignals>& held) {
  Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  // A read that failed is no verdict on the backup; none is relied on.
  const std::unique_ptr<GptCopy> backup = found ? std::move(found.value()) : nullptr;
  if (!backup) {
    console.Error(Failure::Plain(FailureCode::Refused, text::kRepairNoValidCopy));
    return kExitError;
  }
  const gpt::Geometry geometry{s.sectorSize};
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  if (BackupBeforeLastLba(s, *backup))
    std::cerr << Format(text::kRepairPlanBackupToEnd,
                        static_cast<unsigned long long>(LoadLe64(backup->header.data() + gpt::kMyLbaOffset)),
                        static_cast<unsigned long long>(geometry.BackupArrayLba(lastLba)),
                        static_cast<unsigned long long>(lastLba))
              << "\n";
  std::cerr << Format(text::kRepairPlanPrimary, static_cast<unsigned long long>(geometry.PrimaryEnd() - 1),
                      static_cast<unsigned long long>(lastLba))
            << "\n";
  // Whatever would refuse the rebuild refuses it before the question.
  if (Result<WriteAccess> access = TakeRebuildAccess(opener, s, *backup); !access) {
    console.Error(access.failure());
    return kExitError;
  }
  if (!console.Ask(text::kCaptionQuestion, text::kConfirmRepair)) return kExitCancelled;
  held = HeldSignals::Hold();
  if (const Status rebuilt = RebuildPrimaryFromBackup(opener, s, *backup); !rebuilt) {
    console.Error(rebuilt.failure());
    return kExitError;
  }
  console.Message(text::kCaptionDone, text::kPrimaryRebuilt);
  return kExitOk;
}

// The backup as the load found it; a read that failed is the failure, read
// again for the system's reason: sectors that could not be read are not
// rewritten as if they were wrong.
Result<std::optional<BackupGptOutcome>> CheckBackupToRepair(const DriveState& s, DriveOpener& opener) {
  if (s.backupGpt != BackupGptOutcome::Unreadable) return s.backupGpt;
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::Read);
  if (!drive) return Failure::Because(FailureCode::OpenFailed, text::kOpenDriveFailed, opener.LastOpenError());
  const Result<BackupGptOutcome> again = CheckBackupGpt(*drive, s);
  if (!again) return again.failure();
  return std::optional<BackupGptOutcome>(again.value());
}

int RewriteBackup(const DriveState& s, DriveOpener& opener, Console& console, std::shared_ptr<HeldSignals>& held) {
  const Result<std::optional<BackupGptOutcome>> checked = CheckBackupToRepair(s, opener);
  if (!checked) {
    console.Error(checked.failure());
    return kExitError;
  }
  const std::optional<BackupGptOutcome> backup = checked.value();
  if (!backup || *backup == BackupGptOutcome::Matches) {
    console.Message(text::kCaptionWarning, text::kNothingToRepair);
    return kExitNothingMoved;
  }
  std::cerr << BackupGptText(*backup) << "\n";
  if (!BackupRewritable(s)) {
    console.Error(Failure::Plain(FailureCode::Refused, text::kRepairBackupPlaceInvalid));
    return kExitError;
  }
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  std::cerr << Format(text::kRepairPlanBackup,
                      static_cast<unsigned long long>(gpt::Geometry{s.sectorSize}.BackupArrayLba(alternateLba)),
                      static_cast<unsigned long long>(alternateLba))
            << "\n";
  // Whatever would refuse the repair refuses it before the question; the
  // access is taken again once the user has agreed.
  if (Result<WriteAccess> access = TakeWriteAccess(s, opener, {}); !access) {
    console.Error(access.failure());
    return kExitError;
  }
  if (!console.Ask(text::kCaptionQuestion, text::kConfirmRepair)) return kExitCancelled;
  held = HeldSignals::Hold();
  // The writer's lock is held until the drive, opened after it, is closed.
  Result<WriteAccess> access = TakeWriteAccess(s, opener, {});
  if (!access) {
    console.Error(access.failure());
    return kExitError;
  }
  if (const Status rewritten = RewriteBackupFromPrimary(*access.value().drive, s); !rewritten) {
    console.Error(rewritten.failure());
    return kExitError;
  }
  console.Message(text::kCaptionDone, text::kBackupRewritten);
  return kExitOk;
}

}  // namespace

int RepairLoadedDrive(DriveState& s, DriveOpener& opener, Console& console, const Status& loaded,
                      std::shared_ptr<HeldSignals>& held) {
  if (!loaded) return (s.load == LoadState::GptPrimaryBroken) ? RebuildPrimary(s, opener, console, held) : kExitError;
  return RewriteBackup(s, opener, console, held);
}

}  // namespace quillet
