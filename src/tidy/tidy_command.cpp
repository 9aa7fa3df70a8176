#include "tidy/tidy_command.h"

#include <memory>

#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "inspect/drive_loading.h"
#include "plan/duplicate_guids.h"
#include "plan/plan_byte_ranges.h"
#include "plan/tidy_plan.h"
#include "platform/held_signals.h"
#include "res/messages.h"
#include "tidy/run_opening.h"
#include "tidy/tidy_run.h"
#include "write/drive_recheck.h"
#include "write/gpt_repair.h"
#include "write/table_backup_file.h"
#include "write/write_access.h"

namespace quillet {

Result<int> ParseMarginText(const std::string& marginText) {
  const auto value = static_cast<uint32_t>(ParseLeadingInteger(marginText));
  // Valid only when the number written back is the very text read.
  if (value > 100 || Format("%u", value) != marginText)
    return Failure::Plain(FailureCode::Refused, text::kMarginInvalid);
  return int(value);
}

uint32_t MarginSectors(int marginMb, uint32_t sectorSize) {
  return uint32_t(uint64_t(marginMb) * kAlignBytes / sectorSize);
}

const char* TableAfterFailureText(TableAfterFailure table) {
  switch (table) {
    case TableAfterFailure::BackupMoved:
      return text::kTableBackupMoved;
    case TableAfterFailure::Intermediate:
      return text::kTableIntermediate;
    case TableAfterFailure::PrimaryNew:
      return text::kTablePrimaryNew;
    case TableAfterFailure::PrimaryNewBackupUnfinished:
      return text::kTablePrimaryNewBackupUnfinished;
    case TableAfterFailure::PrimaryUncertain:
      return text::kTablePrimaryUncertain;
    case TableAfterFailure::BackupNew:
      return text::kTableBackupNew;
    case TableAfterFailure::ChangedByOther:
      return text::kTableChangedByOther;
    case TableAfterFailure::Unchanged:
      break;
  }
  return nullptr;
}

Failure RunFailureShown(const TidyOutcome& outcome) {
  Failure shown = outcome.failure.value_or(Failure{});
  if (const char* line = TableAfterFailureText(outcome.table))
    shown.moreLines += (shown.moreLines.empty() ? "" : "\n") + std::string(line);
  return shown;
}

namespace {

// Locks and opens the drive, checks it is the one loaded, and runs the moves and the
// new table of `preview`, the plan the user confirmed.
TidyOutcome RunTidy(DriveState& s, DriveOpener& opener, TidyProgress& progress, const TidyPreview& preview,
                    const TableBackupTarget& backupTarget) {
  // Made before the drive is opened: nothing is allocated once writes begin.
  const auto buffers = std::make_unique<TransferBuffers>();
  WriteAccess access;  // held to the end of the run
  auto inForce = std::make_unique<GptCopy>();
  if (auto refused = OpenForRun(s, opener, PlanByteRanges(preview), access, *inForce)) return *refused;
  std::unique_ptr<Drive>& drive = access.drive;

  // The plan says what becomes of the backup as the load found it; one that
  // is no longer so means another program wrote the drive since. A backup
  // that could not be read is not known to be wrong: the run stops with the
  // read's failure before anything is written.
  const Result<BackupGptOutcome> backupNow = CheckBackupGpt(*drive, s);
  if (!backupNow) return Ended(TidyEnd::Failed, backupNow.failure());
  if (!preview.BackupAsPlanned(backupNow.value()))
    return Ended(TidyEnd::DriveChanged, Failure::Plain(FailureCode::DriveChanged, text::kDriveChangedSinceLoad));
  // The way back is on disk before the drive's first write.
  std::string backupFile;
  if (preview.ChangesDrive()) {
    Result<std::string> saved = SaveTableBackup(s, backupTarget);
    if (!saved) return Ended(TidyEnd::Failed, saved.failure());
    backupFile = saved.value();
  }
  // A backup out of step with the primary, and staying where it is, is put
  // right before anything moves, so that whatever follows leaves both copies
  // valid.
  const bool backupRewritten = preview.RewritesBackupFirst();
  if (backupRewritten) {
    if (Status rewritten = RewriteBackupFromPrimary(*drive, s); !rewritten) {
      TidyOutcome outcome = Ended(TidyEnd::Failed, rewritten.failure());
      outcome.backupFile = backupFile;
      return outcome;
    }
  }
  if (!preview.WritesTable()) {
    TidyOutcome outcome = Ended(backupRewritten ? TidyEnd::Done : TidyEnd::NothingMoved);
    outcome.backupRewritten = backupRewritten;
    outcome.backupFile = backupFile;
    return outcome;
  }
  const TidyRunResult result =
      ExecuteTidyPlan(s, drive, *buffers, progress, preview, *inForce, preview.NewTableEntries());
  TidyOutcome outcome = RunEnded(s, drive, result);
  outcome.backupRewritten = backupRewritten;
  outcome.backupFile = backupFile;
  return outcome;
}

}  // namespace

TidyOutcome RebuildPrimaryFirst(DriveState& s, DriveOpener& opener,
                                const std::function<bool(const std::string& question)>& ask) {
  Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  // A read that failed is no verdict on the backup; none is relied on.
  const std::unique_ptr<GptCopy> backup = found ? std::move(found.value()) : nullptr;
  if (!backup) return Ended(TidyEnd::NotOffered);
  // Whatever would refuse the rebuild refuses it before the question.
  if (Result<WriteAccess> access = TakeRebuildAccess(opener, s, *backup); !access)
    return Ended(TidyEnd::Failed, access.failure());
  // The question names what is written: a backup before the last LBA is
  // first written there.
  const std::string question =
      BackupBeforeLastLba(s, *backup)
          ? Format(text::kAskRebuildPrimaryBackupBeforeEnd,
                   static_cast<unsigned long long>(LoadLe64(backup->header.data() + gpt::kMyLbaOffset)))
          : std::string(text::kAskRebuildPrimary);
  if (!AnsweredYes([&] { return ask(question); })) return Ended(TidyEnd::Cancelled);
  // From this yes on, interrupts wait for the end of the whole command.
  std::shared_ptr<HeldSignals> held = HeldSignals::Hold();
  TidyOutcome outcome;
  if (Status rebuilt = RebuildPrimaryFromBackup(opener, s, *backup); !rebuilt) {
    const TidyEnd end = rebuilt.failure().code == FailureCode::DriveChanged ? TidyEnd::DriveChanged : TidyEnd::Failed;
    outcome = Ended(end, rebuilt.failure());
  } else {
    const Status loaded = LoadDrive(s, opener, s.devicePath);
    outcome = loaded ? Ended(TidyEnd::Done) : Ended(TidyEnd::Failed, loaded.failure());
    outcome.primaryRebuilt = true;
  }
  outcome.heldSignals = std::move(held);
  return outcome;
}

TidyOutcome Tidy(DriveState& s, DriveOpener& opener, TidyRequest& request) {
  if (!s.SizeKnown()) return Ended(TidyEnd::NotLoaded);
  if (!s.tidyOffered && (s.load == LoadState::GptPrimaryBroken)) {
    TidyOutcome rebuilt = RebuildPrimaryFirst(
        s, opener, [&request](const std::string& question) { return request.AskRebuildPrimary(question); });
    if (rebuilt.end != TidyEnd::Done) return rebuilt;
    TidyOutcome outcome = Tidy(s, opener, request);
    outcome.primaryRebuilt = true;
    // The rebuilt primary is a change of the drive even when nothing moves.
    if (outcome.end == TidyEnd::NothingMoved || outcome.end == TidyEnd::NotOffered) outcome.end = TidyEnd::Done;
    outcome.heldSignals = std::move(rebuilt.heldSignals);  // the one holder of the command
    return outcome;
  }
  // The dialog's button is disabled then; a caller that gets here anyway
  // changes nothing.
  if (!s.tidyOffered) return Ended(TidyEnd::NotOffered);
  if (std::optional<Failure> duplicates = DuplicateGuidRefusal(s.gptEntries.data()))
    return Ended(TidyEnd::Failed, *duplicates);
  const Result<int> margin = ParseMarginText(request.MarginText());
  if (!margin) return Ended(TidyEnd::MarginInvalid);
  const uint32_t marginSectors = MarginSectors(margin.value(), s.sectorSize);
  // Made from the loaded table, which the run checks is still on the drive;
  // the loaded table and room stay as they are, so a failed run leaves
  // nothing consumed for the next one.
  const auto preview = std::make_unique<TidyPreview>(PreviewTidy(s, marginSectors));
  // Whatever would refuse the run refuses it before the question; the run
  // takes the access again once the user has agreed.
  if (Result<WriteAccess> access = TakeWriteAccess(s, opener, PlanByteRanges(*preview)); !access)
    return Ended(TidyEnd::Failed, access.failure());
  if (!AnsweredYes([&] { return request.Confirm(*preview); })) return Ended(TidyEnd::Cancelled);
  // An interrupt from here on waits until the drive is in order and the user
  // has been told how the tidy ended.
  std::shared_ptr<HeldSignals> held = HeldSignals::Hold();
  TidyOutcome outcome = RunTidy(s, opener, request.Progress(), *preview, request.TableBackup());
  outcome.marginSectors = marginSectors;
  outcome.heldSignals = std::move(held);
  return outcome;
}

}  // namespace quillet
