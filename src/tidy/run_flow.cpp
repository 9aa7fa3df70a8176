#include "tidy/run_flow.h"

#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "inspect/drive_loading.h"
#include "plan/plan_byte_ranges.h"
#include "plan/vacated_ranges.h"
#include "platform/held_signals.h"
#include "res/messages.h"
#include "tidy/run_opening.h"
#include "tidy/tidy_run.h"
#include "write/drive_recheck.h"
#include "write/room_given_back.h"

namespace quillet {

Status Refusal(const Result<WriteAccess>& access) { return access ? Status() : Status(access.failure()); }

TidyOutcome AskThenRun(const std::function<Status()>& checkAccess, const std::function<bool()>& ask,
                       const std::function<TidyOutcome()>& run) {
  if (Status access = checkAccess(); !access) return Ended(TidyEnd::Failed, access.failure());
  if (!AnsweredYes(ask)) return Ended(TidyEnd::Cancelled);
  // An interrupt from here on waits until the drive is in order and the user
  // has been told how the command ended.
  std::shared_ptr<HeldSignals> held = HeldSignals::Hold();
  TidyOutcome outcome = run();
  outcome.heldSignals = std::move(held);
  outcome.confirmed = true;
  return outcome;
}

TidyOutcome RebuildPrimary(const DriveState& s, DriveOpener& opener, const GptCopy& backup,
                           const std::function<bool()>& ask) {
  return AskThenRun([&] { return Refusal(TakeRebuildAccess(opener, s, backup)); }, ask,
                    [&] {
                      if (Status rebuilt = RebuildPrimaryFromBackup(opener, s, backup); !rebuilt)
                        return EndedBy(rebuilt.failure());
                      TidyOutcome outcome = Ended(TidyEnd::Done);
                      outcome.primaryRebuilt = true;
                      return outcome;
                    });
}

TidyOutcome RebuildPrimaryFirst(DriveState& s, DriveOpener& opener,
                                const std::function<bool(const std::string& question)>& ask) {
  Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  // A read that failed is no verdict on the backup; none is relied on.
  const std::unique_ptr<GptCopy> backup = found ? std::move(found.value()) : nullptr;
  if (!backup) return Ended(TidyEnd::NotOffered);
  // The question names what is written: a backup before the last LBA is
  // first written there.
  const std::string question =
      BackupBeforeLastLba(s, *backup)
          ? Format(text::kAskRebuildPrimaryBackupBeforeEnd,
                   static_cast<unsigned long long>(LoadLe64(backup->header.data() + gpt::kMyLbaOffset)))
          : std::string(text::kAskRebuildPrimary);
  TidyOutcome outcome = RebuildPrimary(s, opener, *backup, [&] { return ask(question); });
  if (outcome.end != TidyEnd::Done) return outcome;
  if (const Status loaded = LoadDrive(s, opener, s.devicePath); !loaded) {
    outcome.end = TidyEnd::Failed;
    outcome.failure = loaded.failure();
  }
  return outcome;
}

TidyOutcome AfterPrimaryRebuilt(DriveState& s, DriveOpener& opener, RunRequest& request,
                                const std::function<TidyOutcome()>& command) {
  TidyOutcome rebuilt = RebuildPrimaryFirst(
      s, opener, [&request](const std::string& question) { return request.AskRebuildPrimary(question); });
  if (rebuilt.end != TidyEnd::Done) return rebuilt;
  TidyOutcome outcome = command();
  outcome.primaryRebuilt = true;
  // The rebuilt primary is a change of the drive even when nothing else is.
  if (outcome.end == TidyEnd::NothingMoved || outcome.end == TidyEnd::NotOffered) outcome.end = TidyEnd::Done;
  outcome.heldSignals = std::move(rebuilt.heldSignals);  // the one holder of the command
  outcome.confirmed = true;                              // the rebuild was
  return outcome;
}

namespace {

TidyOutcome DriveChangedSinceLoad() {
  return Ended(TidyEnd::DriveChanged, Failure::Plain(FailureCode::DriveChanged, text::kDriveChangedSinceLoad));
}

// The steps of a run from its first write on; `onTheWay` gathers what they
// did, whatever their end.
TidyOutcome WriteRun(DriveState& s, std::unique_ptr<Drive>& drive, TransferBuffers& buffers, TidyProgress& progress,
                     const PlannedRun& run, const GptCopy& inForce, TidyOutcome& onTheWay) {
  // The way back is on disk before the drive's first write.
  Result<std::string> saved = SaveTableBackup(s, run.saveTo);
  if (!saved) return Ended(TidyEnd::Failed, saved.failure());
  onTheWay.backupFile = saved.value();
  // A backup out of step with the primary, and staying where it is, is put
  // right before anything moves, so that whatever follows leaves both copies
  // valid: every table the run writes replaces both.
  if (run.rewritesBackup) {
    if (Status rewritten = RewriteBackupFromPrimary(*drive, s); !rewritten)
      return Ended(TidyEnd::Failed, rewritten.failure());
    onTheWay.backupRewritten = true;
  }
  if (!run.executes) return Ended(onTheWay.backupRewritten ? TidyEnd::Done : TidyEnd::NothingMoved);
  // The data compared for the question may have been written since; the
  // run follows only the plan the user saw.
  const Result<const TidyPreview*> now = run.planNow ? run.planNow(*drive) : &run.plan;
  if (!now) return Ended(TidyEnd::Failed, now.failure());
  if (!now.value()) return DriveChangedSinceLoad();
  const TidyRunResult result = ExecuteTidyPlan(s, drive, buffers, progress, *now.value(), inForce, run.newEntries);
  // Only a run whose final table is on the drive, read back and flushed
  // gives back the places it vacated: until then a table on the drive may
  // name them, and a run stopped or killed before leaves them as they are.
  // A run with nothing to move never gets here: free room outside the
  // run's own places may hold what a user hopes to recover. A discard
  // refused or failed costs only room, not data, and the run is done all
  // the same.
  if (result.committed) Ignore(GiveRoomBack(*drive, RangesToDiscard(*now.value()), s.sectorSize));
  TidyOutcome outcome = RunEnded(s, drive, result);
  // Ended as a failure that failed nothing: the table and the tidy's offer
  // are as a failure there would leave them.
  if (result.stopped) outcome.end = TidyEnd::Stopped;
  return outcome;
}

}  // namespace

TidyOutcome RunPlan(DriveState& s, DriveOpener& opener, TransferBuffers& buffers, TidyProgress& progress,
                    const PlannedRun& run) {
  WriteAccess access;  // held to the end of the run
  auto inForce = std::make_unique<GptCopy>();
  if (Status open = OpenForRun(s, opener, PlanByteRanges(run.plan), access, *inForce); !open)
    return EndedBy(open.failure());
  std::unique_ptr<Drive>& drive = access.drive;
  // The plan says what becomes of the backup as the load found it; one that
  // is no longer so means another program wrote the drive since. A backup
  // that could not be read is not known to be wrong: the run stops with the
  // read's failure before anything is written.
  const Result<BackupGptOutcome> backupNow = CheckBackupGpt(*drive, s);
  if (!backupNow) return Ended(TidyEnd::Failed, backupNow.failure());
  if (!run.plan.BackupAsPlanned(backupNow.value())) return DriveChangedSinceLoad();
  TidyOutcome onTheWay;  // the table saved, the backup rewritten
  TidyOutcome outcome = WriteRun(s, drive, buffers, progress, run, *inForce, onTheWay);
  outcome.backupFile = onTheWay.backupFile;
  outcome.backupRewritten = onTheWay.backupRewritten;
  return outcome;
}

}  // namespace quillet
