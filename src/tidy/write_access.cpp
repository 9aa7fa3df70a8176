#include "tidy/write_access.h"

#include "res/messages.h"
#include "tidy/drive_in_use.h"
#include "tidy/lock_targets.h"
#include "tidy/plan_byte_ranges.h"

namespace quillet {
namespace {

Failure LockFailure(const LockAttempt& refused) {
  if (refused.busy) return Failure{text::kDriveLocked, refused.refusedPath, {}};
  return Failure{text::kDriveLockFailed, refused.refusedPath, refused.errorText};
}

}  // namespace

Result<WriteAccess> TakeWriteAccess(const DriveState& s, DriveOpener& opener, const TidyPreview& preview) {
  std::vector<ByteRange> touched = TableByteRanges(s);
  for (const ByteRange& r : PlanByteRanges(preview)) touched.push_back(r);
  if (DriveInUse(s.devicePath, touched)) return Failure{text::kDriveInUse, {}, {}};
  // One writer at a time, under whichever name it came.
  WriteAccess access;
  access.locked = opener.LockForWriting(LockTargets(s.devicePath));
  if (!access.locked.ok()) return LockFailure(access.locked);
  access.drive = opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!access.drive) return Failure{text::kOpenForWriteFailed, opener.LastOpenError(), {}};
  return access;
}

}  // namespace quillet
