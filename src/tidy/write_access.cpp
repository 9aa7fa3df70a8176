#include "tidy/write_access.h"

#include "platform/lock_targets.h"
#include "res/messages.h"
#include "tidy/table_byte_ranges.h"

namespace quillet {
namespace {

Failure LockFailure(const LockAttempt& refused) {
  if (refused.busy) return Failure{text::kDriveLocked, refused.refusedPath, {}};
  return Failure{text::kDriveLockFailed, refused.refusedPath, refused.errorText};
}

}  // namespace

Result<LockAttempt> LockDriveForWriting(DriveOpener& opener, const std::string& path) {
  LockAttempt locked = opener.LockForWriting(LockTargets(path));
  if (!locked.ok()) return LockFailure(locked);
  return locked;
}

Result<WriteAccess> TakeWriteAccess(const DriveState& s, DriveOpener& opener, const std::vector<ByteRange>& writes) {
  std::vector<ByteRange> touched = TableByteRanges(s);
  touched.insert(touched.end(), writes.begin(), writes.end());
  if (const std::string why = UseCannotBeTold(); !why.empty()) return Failure{text::kDriveUseUnknown, why, {}};
  if (DriveInUse(s.devicePath, touched)) return Failure{text::kDriveInUse, {}, {}};
  // One writer at a time, under whichever name it came.
  WriteAccess access;
  Result<LockAttempt> locked = LockDriveForWriting(opener, s.devicePath);
  if (!locked) return locked.failure();
  access.locked = std::move(locked.value());
  access.drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!access.drive) return Failure{text::kOpenForWriteFailed, opener.LastOpenError(), {}};
  return access;
}

}  // namespace quillet
