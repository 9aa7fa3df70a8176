/*
 * Gains write access to a drive in steps that stop at the first failure: check that the bytes
 * concerned are not in use, lock the drive, open it read-write. A WriteAccess comes back only when
 * all of them succeeded.
 */
#include "tidy/write_access.h"

#include "platform/lock_targets.h"
#include "res/messages.h"
#include "tidy/table_byte_ranges.h"

namespace quillet {
Result<DriveLock> LockDriveForWriting(DriveOpener& opener, const std::string& path) {
  const Result<std::vector<std::string>> targets = LockTargets(path);
  if (!targets) return targets.failure();
  return opener.LockForWriting(targets.value());
}

Result<WriteAccess> TakeWriteAccess(const DriveState& s, DriveOpener& opener, const std::vector<ByteRange>& writes) {
  // The table's own ranges count as touched besides `writes`, so even an empty `writes` still has
  // them checked.
  std::vector<ByteRange> touched = TableByteRanges(s);
  touched.insert(touched.end(), writes.begin(), writes.end());
  const Result<bool> inUse = DriveInUse(s.devicePath, touched);
  if (!inUse) return inUse.failure();
  if (inUse.value()) return Failure{FailureCode::InUse, text::kDriveInUse, {}, {}};
  // One writer at a time, under whichever name it came.
  WriteAccess access;
  Result<DriveLock> locked = LockDriveForWriting(opener, s.devicePath);
  if (!locked) return locked.failure();
  access.locked = std::move(locked.value());
  // Opened only once the lock is held; on failure `access` goes out of scope here and gives up the
  // lock it owns.
  access.drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!access.drive) return Failure{FailureCode::OpenFailed, text::kOpenForWriteFailed, opener.LastOpenError(), {}};
  return access;
}

}  // namespace quillet
