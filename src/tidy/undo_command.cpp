#include "tidy/undo_command.h"

#include "inspect/backup_gpt_check.h"
#include "plan/plan_byte_ranges.h"
#include "res/messages.h"
#include "tidy/run_opening.h"
#include "tidy/tidy_run.h"
#include "write/gpt_repair.h"
#include "write/write_access.h"

namespace quillet {
namespace {

TidyOutcome RunUndo(DriveState& s, DriveOpener& opener, TransferBuffers& buffers, const SavedTable& saved,
                    TidyProgress& progress, const UndoPreview& confirmed) {
  WriteAccess access;  // held to the end of the run
  auto inForce = std::make_unique<GptCopy>();
  if (auto refused = OpenForRun(s, opener, PlanByteRanges(confirmed.run), access, *inForce)) return *refused;
  std::unique_ptr<Drive>& drive = access.drive;
  // Both copies must be in step: every table the run writes replaces both. A
  // backup left behind by an interrupted run (or anything else) is put
  // right from the primary first, as the tidy does.
  const Result<BackupGptOutcome> backupNow = CheckBackupGpt(*drive, s);
  if (!backupNow) return Ended(TidyEnd::Failed, backupNow.failure());
  // The plan showed the backup as the load found it; one that changed since
  // was written by another program.
  if (!confirmed.run.BackupAsPlanned(backupNow.value()))
    return Ended(TidyEnd::DriveChanged, Failure::Plain(FailureCode::DriveChanged, text::kDriveChangedSinceLoad));
  const bool backupRewritten = confirmed.run.RewritesBackupFirst();
  if (backupRewritten) {
    if (Status rewritten = RewriteBackupFromPrimary(*drive, s); !rewritten)
      return Ended(TidyEnd::Failed, rewritten.failure());
  }
  TidyOutcome outcome;
  if (!confirmed.changesDrive) {
    outcome = Ended(TidyEnd::Done);
  } else {
    // The data compared for the question may have been written since; the
    // run follows only the plan the user saw.
    const std::unique_ptr<UndoPreview> now = PreviewUndo(s, *drive, saved, buffers);
    if (now->refused) return Ended(TidyEnd::Failed, *now->refused);  // a read that failed
    if (!SameUndoSteps(*now, confirmed))
      return Ended(TidyEnd::DriveChanged, Failure::Plain(FailureCode::DriveChanged, text::kDriveChangedSinceLoad));
    const TidyRunResult result = ExecuteTidyPlan(s, drive, buffers, progress, now->run, *inForce, saved.entries.data());
    outcome = RunEnded(s, drive, result);
  }
  outcome.backupRewritten = backupRewritten;
  return outcome;
}

TidyOutcome UndoLoaded(DriveState& s, DriveOpener& opener, const SavedTable& saved, UndoRequest& request) {
  if (s.load != LoadState::Gpt) return Ended(TidyEnd::NotLoaded);
  // Made before the drive is opened: nothing is allocated once writes begin.
  const auto buffers = std::make_unique<TransferBuffers>();
  std::unique_ptr<UndoPreview> preview;
  bool backupInStep = true;
  {
    std::unique_ptr<Drive> reader = opener.Open(s.devicePath, OpenMode::Read);
    if (!reader)
      return Ended(TidyEnd::Failed,
                   Failure::Because(FailureCode::OpenFailed, text::kOpenDriveFailed, opener.LastOpenError()));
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
  if (Result<WriteAccess> access = TakeWriteAccess(s, opener, PlanByteRanges(preview->run)); !access)
    return Ended(TidyEnd::Failed, access.failure());
  if (!AnsweredYes([&] { return request.Confirm(*preview); })) return Ended(TidyEnd::Cancelled);
  // An interrupt from here on waits until the drive is in order and the user
  // has been told how the undo ended.
  std::shared_ptr<HeldSignals> held = HeldSignals::Hold();
  TidyOutcome outcome = RunUndo(s, opener, *buffers, saved, request.Progress(), *preview);
  outcome.heldSignals = std::move(held);
  return outcome;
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
  TidyOutcome rebuilt = RebuildPrimaryFirst(
      s, opener, [&request](const std::string& question) { return request.AskRebuildPrimary(question); });
  if (rebuilt.end != TidyEnd::Done) return rebuilt;
  TidyOutcome outcome = UndoLoaded(s, opener, saved, request);
  outcome.primaryRebuilt = true;
  // The rebuilt primary is a change of the drive even when nothing else is.
  if (outcome.end == TidyEnd::NothingMoved) outcome.end = TidyEnd::Done;
  outcome.heldSignals = std::move(rebuilt.heldSignals);  // the one holder of the command
  return outcome;
}

}  // namespace quillet
