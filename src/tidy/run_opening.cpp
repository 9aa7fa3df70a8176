#include "tidy/run_opening.h"

#include "platform/held_signals.h"
#include "res/messages.h"

namespace quillet {

bool AnsweredYes(const std::function<bool()>& ask) {
  if (HeldSignals::Noted() != 0) return false;
  return ask() && HeldSignals::Noted() == 0;
}

TidyOutcome Ended(TidyEnd end, std::optional<Failure> failure) {
  TidyOutcome outcome;
  outcome.end = end;
  outcome.failure = std::move(failure);
  return outcome;
}

TidyOutcome EndedBy(const Failure& failure) {
  return Ended(failure.code == FailureCode::DriveChanged ? TidyEnd::DriveChanged : TidyEnd::Failed, failure);
}

Status OpenForRun(DriveState& s, DriveOpener& opener, const std::vector<ByteRange>& writes, WriteAccess& access,
                  GptCopy& inForce) {
  Result<WriteAccess> taken = TakeWriteAccess(s, opener, writes);
  if (!taken) return taken.failure();
  access = std::move(taken.value());
  // The plan is made from the table the user saw; it must still be the one
  // on the drive, now that nobody else can open it for writing.
  if (Status same = CheckDriveUnchangedSinceLoad(*access.drive, s, inForce); !same) {
    access.drive.reset();
    return same;
  }
  return {};
}

TidyOutcome RunEnded(DriveState& s, std::unique_ptr<Drive>& drive, const TidyRunResult& result) {
  drive.reset();
  if (result.committed) return Ended(TidyEnd::Done, result.failure);
  // Another program wrote the table before this run wrote any: nothing of
  // the run's is in force, as when the change came before the first write.
  const bool changed = result.failure && result.failure->code == FailureCode::DriveChanged;
  TidyOutcome outcome =
      Ended(changed && result.table == TableAfterFailure::Unchanged ? TidyEnd::DriveChanged : TidyEnd::Failed,
            result.failure);
  outcome.table = result.table;
  // After a failure that changed the table, or while a table write may have
  // left a copy damaged, the loaded table no longer describes the drive: the
  // tidy stays off until the drive is loaded again.
  outcome.withdrawn = result.table != TableAfterFailure::Unchanged || result.tableWriteFailed || changed;
  if (outcome.withdrawn) s.tidyOffered = false;
  return outcome;
}

}  // namespace quillet
