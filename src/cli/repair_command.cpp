#include "cli/repair_command.h"

#include <iostream>
#include <memory>

#include "cli/exit_status.h"
#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "res/messages.h"
#include "tidy/gpt_repair.h"
#include "tidy/write_access.h"

namespace quillet {
namespace {

int RebuildPrimary(const DriveState& s, DriveOpener& opener, Console& console, std::shared_ptr<HeldSignals>& held) {
  const std::unique_ptr<GptCopy> backup = BackupForPrimaryRebuild(opener, s);
  if (!backup) {
    console.Error(Failure{FailureCode::Refused, text::kRepairNoValidCopy, {}, {}});
    return kExitError;
  }
  const uint64_t primaryLast = gpt::Geometry{s.sectorSize}.PrimaryEnd() - 1;
  std::cerr << Format(text::kRepairPlanPrimary, static_cast<unsigned long long>(primaryLast),
                      static_cast<unsigned long long>(s.totalSectors - 1))
            << "\n";
  if (!console.Ask(text::kCaptionQuestion, text::kConfirmRepair)) return kExitCancelled;
  held = HeldSignals::Hold();
  if (const Status rebuilt = RebuildPrimaryFromBackup(opener, s, *backup); !rebuilt) {
    console.Error(rebuilt.failure());
    return kExitError;
  }
  console.Message(text::kCaptionDone, text::kPrimaryRebuilt);
  return kExitOk;
}

int RewriteBackup(const DriveState& s, DriveOpener& opener, Console& console, std::shared_ptr<HeldSignals>& held) {
  const std::optional<BackupGptOutcome> backup = CheckLoadedBackupGpt(opener, s);
  if (!backup || *backup == BackupGptOutcome::Matches) {
    console.Message(text::kCaptionWarning, text::kNothingToRepair);
    return kExitNothingMoved;
  }
  std::cerr << BackupGptText(*backup) << "\n";
  if (!BackupRewritable(s)) {
    console.Error(Failure{FailureCode::Refused, text::kRepairBackupPlaceInvalid, {}, {}});
    return kExitError;
  }
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  std::cerr << Format(text::kRepairPlanBackup,
                      static_cast<unsigned long long>(gpt::Geometry{s.sectorSize}.BackupArrayLba(alternateLba)),
                      static_cast<unsigned long long>(alternateLba))
            << "\n";
  if (!console.Ask(text::kCaptionQuestion, text::kConfirmRepair)) return kExitCancelled;
  held = HeldSignals::Hold();
  // The writer's lock is held until the drive, opened after it, is closed.
  Result<DriveLock> locked = LockDriveForWriting(opener, s.devicePath);
  if (!locked) {
    console.Error(locked.failure());
    return kExitError;
  }
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!drive) {
    console.Error(Failure{FailureCode::OpenFailed, text::kOpenForWriteFailed, opener.LastOpenError(), {}});
    return kExitError;
  }
  if (const Status rewritten = RewriteBackupFromPrimary(*drive, s); !rewritten) {
    console.Error(rewritten.failure());
    return kExitError;
  }
  console.Message(text::kCaptionDone, text::kBackupRewritten);
  return kExitOk;
}

}  // namespace

int RepairLoadedDrive(DriveState& s, DriveOpener& opener, Console& console, const Status& loaded,
                      std::shared_ptr<HeldSignals>& held) {
  if (!loaded) return s.primaryGptInvalid ? RebuildPrimary(s, opener, console, held) : kExitError;
  return RewriteBackup(s, opener, console, held);
}

void HintPrimaryRebuild(const DriveState& s, DriveOpener& opener) {
  if (BackupForPrimaryRebuild(opener, s)) std::cerr << text::kPrimaryBrokenBackupValid << "\n";
}

}  // namespace quillet
