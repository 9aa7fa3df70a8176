#include "tidy/undo_command.h"

#include "inspect/backup_gpt_check.h"
#include "plan/plan_byte_ranges.h"
#include "res/messages.h"
#include "tidy/run_flow.h"
#include "tidy/run_opening.h"
#include "write/gpt_repair.h"
#include "write/write_access.h"

namespace quillet {
namespace {

TidyOutcome RunUndo(DriveState& s, DriveOpener& opener, TransferBuffers& buffers, const SavedTable& saved,
                    TidyProgress& progress, const UndoPreview& confirmed) {
  std::unique_ptr<UndoPreview> now;
  const PlannedRun run{
      .plan = confirmed.run,
      // Both copies must be in step: every table the run writes replaces
      // both. A backup left behind by an interrupted run (or anything else)
      // is put right from the primary first, as the tidy does.
      .rewritesBackup = confirmed.run.RewritesBackupFirst(),
      .executes = confirmed.changesDrive,
      .newEntries = saved.entries.data(),
      .saveTo = {},
      .planNow = [&](Drive& drive) -> Result<const TidyPreview*> {
        now = PreviewUndo(s, drive, saved, buffers);
        if (now->refused) return *now->refused;  // a read that failed
        return SameUndoSteps(*now, confirmed) ? &now->run : nullptr;
      },
  };
  return RunPlan(s, opener, buffers, progress, run);
}

TidyOutcome UndoLoaded(DriveState& s, DriveOpener& opener, const SavedTable& saved, UndoRequest& request) {
  if (s.load != LoadState::Gpt) return Ended(TidyEnd::NotLoaded);
  // Made before the drive is opened: nothing is allocated once writes begin.
  const auto buffers = std::make_unique<TransferBuffers>();
  std::unique_ptr<UndoPreview> preview;
  bool backupInStep = true;
  {
    std::unique_ptr<Drive> reader = opener.Open(s.devicePath, OpenMode::Read);
    if (!reader) return Ended(TidyEnd::Failed, OpenFailure(opener, text::kOpenDriveFailed));
    preview = PreviewUndo(s, *reader, saved, *buffers);
    const Result<BackupGptOutcome> backupNow = CheckBackupGpt(*reader, s);
    if (!backupNow) return Ended(TidyEnd::Failed, backupNow.failure());
    backupInStep = backupNow.value() == BackupGptOutcome::Matches;
  }
  if (preview->refused) return Ended(TidyEnd::Failed, preview->refused);
  // Both copies must be in step before the run: a backup that cannot be
  // rewritten where the primary says refuses the undo before the question.
  if (!backupInStep && !BackupRewritable(s))
    return Ended(TidyEnd::Failed,
                 Failure::Plain(FailureCode::Refused, text::kUndoRefused).WithLines(text::kUndoBackupGptNotInStep));
  // An undo cut short after its new primary leaves the backup to finish.
  if (!preview->changesDrive && backupInStep) return Ended(TidyEnd::NothingMoved);
  // Whatever would refuse the run refuses it before the question, as for the tidy.
  return AskThenRun([&] { return Refusal(TakeWriteAccess(s, opener, PlanByteRanges(preview->run))); },
                    [&] { return request.Confirm(*preview); },
                    [&] { return RunUndo(s, opener, *buffers, saved, request.Progress(), *preview); });
}

}  // namespace

TidyOutcome Undo(DriveState& s, DriveOpener& opener, const SavedTable& saved, UndoRequest& request) {
  if (!s.SizeKnown()) return Ended(TidyEnd::NotLoaded);
  // The header and entries of a drive whose load failed, or that has no
  // GPT, may be another drive's: the dialog keeps one record for all.
  if (s.load != LoadState::GptPrimaryBroken)
    return (s.load == LoadState::Gpt) ? UndoLoaded(s, opener, saved, request) : Ended(TidyEnd::NotLoaded);
  // A primary an interrupted run left broken, with the table before it valid
  // in the backup at the last LBA: rebuilt from there, the undo goes on.
  return AfterPrimaryRebuilt(s, opener, request, [&] { return UndoLoaded(s, opener, saved, request); });
}

}  // namespace quillet
