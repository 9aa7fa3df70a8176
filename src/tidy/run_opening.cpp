#include "tidy/run_opening.h"

#include "res/messages.h"
#include "tidy/lock_targets.h"

namespace quillet {
namespace {

Failure LockFailure(const LockAttempt& refused) {
  if (refused.busy) return Failure{text::kDriveLocked, refused.refusedPath, {}};
  return Failure{text::kDriveLockFailed, refused.refusedPath, refused.errorText};
}

}  // namespace

TidyOutcome Ended(TidyEnd end, std::optional<Failure> failure) {
  TidyOutcome outcome;
  outcome.end = end;
  outcome.failure = std::move(failure);
  return outcome;
}

std::optional<TidyOutcome> OpenForRun(DriveState& s, DriveOpener& opener, const std::vector<ByteRange>& writes,
                                      std::unique_ptr<Drive>& drive, TableOnDrive& inForce) {
  s.tableAfterFailure = TableAfterFailure::Unchanged;
  std::vector<ByteRange> touched = TableByteRanges(s);
  touched.insert(touched.end(), writes.begin(), writes.end());
  if (const std::string why = UseCannotBeTold(); !why.empty())
    return Ended(TidyEnd::Failed, Failure{text::kDriveUseUnknown, why, {}});
  if (DriveInUse(s.devicePath, touched)) return Ended(TidyEnd::Failed, Failure{text::kDriveInUse, {}, {}});
  // One writer at a time, under whichever name it came: held until the drive
  // is closed again (it goes before the lock on every way out).
  const LockAttempt locked = opener.LockForWriting(LockTargets(s.devicePath));
  if (!locked.ok()) return Ended(TidyEnd::Failed, LockFailure(locked));
  drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!drive) return Ended(TidyEnd::Failed, Failure{text::kOpenForWriteFailed, opener.LastOpenError(), {}});
  // The plan is made from the table the user saw; it must still be the one
  // on the drive, now that nobody else can open it for writing.
  if (Status same = CheckDriveUnchangedSinceLoad(*drive, s, inForce); !same) {
    drive.reset();
    const TidyEnd end = same.failure().Is(text::kDriveChangedSinceLoad) ? TidyEnd::DriveChanged : TidyEnd::Failed;
    return Ended(end, same.failure());
  }
  return std::nullopt;
}

TidyOutcome RunEnded(DriveState& s, std::unique_ptr<Drive>& drive, const TidyRunResult& result) {
  if (result.committed) return Ended(TidyEnd::Done, result.failure);
  drive.reset();
  // Another program wrote the table before this run wrote any: nothing of
  // the run's is in force, as when the change came before the first write.
  const bool changed = result.failure && result.failure->Is(text::kDriveChangedSinceLoad);
  TidyOutcome outcome =
      Ended(changed && result.table == TableAfterFailure::Unchanged ? TidyEnd::DriveChanged : TidyEnd::Failed,
            result.failure);
  outcome.table = s.tableAfterFailure = result.table;
  // After a failure that changed the table, or while a table write may have
  // left a copy damaged, the loaded table no longer describes the drive: the
  // tidy stays off until the drive is loaded again.
  outcome.withdrawn = result.table != TableAfterFailure::Unchanged || result.tableWriteFailed || changed;
  if (outcome.withdrawn) s.tidyOffered = false;
  return outcome;
}

}  // namespace quillet
