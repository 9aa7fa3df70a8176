#include "tidy/repair_command.h"

#include <memory>

#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "res/messages.h"
#include "tidy/run_flow.h"
#include "tidy/run_opening.h"
#include "write/gpt_repair.h"
#include "write/write_access.h"

namespace quillet {
namespace {

TidyOutcome RebuildPrimaryCopy(const DriveState& s, DriveOpener& opener, RepairRequest& request) {
  Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  // A read that failed is told as such: the copy there may be sound.
  if (!found) return Ended(TidyEnd::Failed, found.failure());
  const std::unique_ptr<GptCopy> backup = std::move(found.value());
  if (!backup) return Ended(TidyEnd::Failed, Failure::Plain(FailureCode::Refused, text::kRepairNoValidCopy));
  const gpt::Geometry geometry{s.sectorSize};
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  if (BackupBeforeLastLba(s, *backup))
    request.Tell(Format(text::kRepairPlanBackupToEnd,
                        static_cast<unsigned long long>(LoadLe64(backup->header.data() + gpt::kMyLbaOffset)),
                        static_cast<unsigned long long>(geometry.BackupArrayLba(lastLba)),
                        static_cast<unsigned long long>(lastLba)));
  request.Tell(Format(text::kRepairPlanPrimary, static_cast<unsigned long long>(geometry.PrimaryEnd() - 1),
                      static_cast<unsigned long long>(lastLba)));
  return RebuildPrimary(s, opener, *backup, [&] { return request.Confirm(); });
}

// The backup as the load found it; a read that failed is the failure, read
// again for the system's reason: sectors that could not be read are not
// rewritten as if they were wrong.
Result<std::optional<BackupGptOutcome>> CheckBackupToRepair(const DriveState& s, DriveOpener& opener) {
  if (s.backupGpt != BackupGptOutcome::Unreadable) return s.backupGpt;
  std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::Read);
  if (!drive) return OpenFailure(opener, text::kOpenDriveFailed);
  const Result<BackupGptOutcome> again = CheckBackupGpt(*drive, s);
  if (!again) return again.failure();
  return std::optional<BackupGptOutcome>(again.value());
}

TidyOutcome RewriteBackupCopy(const DriveState& s, DriveOpener& opener, RepairRequest& request) {
  const Result<std::optional<BackupGptOutcome>> checked = CheckBackupToRepair(s, opener);
  if (!checked) return Ended(TidyEnd::Failed, checked.failure());
  const std::optional<BackupGptOutcome> backup = checked.value();
  if (!backup || *backup == BackupGptOutcome::Matches) return Ended(TidyEnd::NothingMoved);
  request.Tell(BackupGptText(*backup));
  if (!BackupRewritable(s))
    return Ended(TidyEnd::Failed, Failure::Plain(FailureCode::Refused, text::kRepairBackupPlaceInvalid));
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  request.Tell(Format(text::kRepairPlanBackup,
                      static_cast<unsigned long long>(gpt::Geometry{s.sectorSize}.BackupArrayLba(alternateLba)),
                      static_cast<unsigned long long>(alternateLba)));
  // The access is taken again once the user has agreed.
  return AskThenRun([&] { return Refusal(TakeWriteAccess(s, opener, {})); }, [&] { return request.Confirm(); },
                    [&] {
                      // The writer's lock is held until the drive, opened after it, is closed.
                      Result<WriteAccess> access = TakeWriteAccess(s, opener, {});
                      if (!access) return Ended(TidyEnd::Failed, access.failure());
                      if (Status rewritten = RewriteBackupFromPrimary(*access.value().drive, s); !rewritten)
                        return Ended(TidyEnd::Failed, rewritten.failure());
                      TidyOutcome outcome = Ended(TidyEnd::Done);
                      outcome.backupRewritten = true;
                      return outcome;
                    });
}

}  // namespace

TidyOutcome Repair(DriveState& s, DriveOpener& opener, RepairRequest& request) {
  if (s.load == LoadState::GptPrimaryBroken) return RebuildPrimaryCopy(s, opener, request);
  // A load that failed otherwise leaves nothing to repair from.
  if (s.load == LoadState::NotLoaded || s.load == LoadState::TableUnread) return Ended(TidyEnd::NotLoaded);
  return RewriteBackupCopy(s, opener, request);
}

}  // namespace quillet
