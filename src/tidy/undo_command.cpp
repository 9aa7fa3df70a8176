#include "tidy/undo_command.h"

#include "inspect/backup_gpt_check.h"
#include "res/messages.h"
#include "tidy/plan_byte_ranges.h"
#include "tidy/run_opening.h"
#include "tidy/tidy_run.h"
#include "tidy/write_access.h"

namespace quillet {
namespace {

TidyOutcome RunUndo(DriveState& s, DriveOpener& opener, const SavedTable& saved, TidyProgress& progress,
                    const UndoPreview& confirmed) {
  WriteAccess access;  // held to the end of the run
  auto inForce = std::make_unique<TableOnDrive>();
  if (auto refused = OpenForRun(s, opener, PlanByteRanges(confirmed.run), access, *inForce)) return *refused;
  std::unique_ptr<Drive>& drive = access.drive;
  // Both copies must be in step: every table the run writes replaces both.
  if (CheckBackupGpt(*drive, s) != BackupGptOutcome::Matches)
    return Ended(TidyEnd::Failed, Failure{text::kUndoRefused, {}, text::kUndoBackupGptNotInStep});
  // The data compared for the question may have been written since; the run
  // follows only the plan the user saw.
  const std::unique_ptr<UndoPreview> now = PreviewUndo(s, *drive, saved);
  if (!SameUndoSteps(*now, confirmed))
    return Ended(TidyEnd::DriveChanged, Failure{text::kDriveChangedSinceLoad, {}, {}});
  s.newEntries = saved.entries;
  const TidyRunResult result = ExecuteTidyPlan(s, drive, progress, now->run, *inForce);
  return RunEnded(s, drive, result);
}

}  // namespace

TidyOutcome Undo(DriveState& s, DriveOpener& opener, const SavedTable& saved, UndoRequest& request) {
  // The header and entries of a drive whose load failed, or that has no
  // GPT, may be another drive's: the dialog keeps one record for all.
  if (!s.driveReady || !s.gptLoaded) return Ended(TidyEnd::NotLoaded);
  std::unique_ptr<UndoPreview> preview;
  {
    std::unique_ptr<Drive> reader = opener.Open(s.devicePath, OpenMode::Read);
    if (!reader) return Ended(TidyEnd::Failed, Failure{text::kOpenDriveFailed, {}, opener.LastOpenError()});
    preview = PreviewUndo(s, *reader, saved);
  }
  if (preview->refused) return Ended(TidyEnd::Failed, preview->refused);
  if (!preview->changesDrive) return Ended(TidyEnd::NothingMoved);
  // Whatever would refuse the run refuses it before the question, as for the tidy.
  if (Result<WriteAccess> access = TakeWriteAccess(s, opener, PlanByteRanges(preview->run)); !access)
    return Ended(TidyEnd::Failed, access.failure());
  if (!request.Confirm(*preview)) return Ended(TidyEnd::Cancelled);
  // An interrupt from here on waits until the drive is in order and the user
  // has been told how the undo ended.
  auto held = std::make_shared<HeldSignals>();
  TidyOutcome outcome = RunUndo(s, opener, saved, request.Progress(), *preview);
  if (outcome.end == TidyEnd::Done) s.rebootPending = 1;
  outcome.heldSignals = std::move(held);
  return outcome;
}

}  // namespace quillet
