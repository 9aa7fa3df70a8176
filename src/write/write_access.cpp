#include "write/write_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plan/table_byte_ranges.h"
#include "platform/lock_targets.h"
#include "platform/vm_image_lock.h"
#include "res/messages.h"

namespace quillet {
Result<DriveLock> LockDriveForWriting(DriveOpener& opener, const std::string& path) {
  const Result<std::vector<std::string>> targets = LockTargets(path);
  if (!targets) return targets.failure();
  // Looked at before the lock is taken (on NFS a lock taken with flock is a
  // byte-range lock over the whole file, which a look would take for one
  // held by another program), and where it can be, again behind the fence.
  if (Status free = CheckNoVmHoldsOpen(targets.value()); !free) return free.failure();
  // The opener fences the names off against a virtual machine starting on
  // them, where its own access leaves that to be done.
  return opener.LockForWriting(targets.value());
}

Result<WriteAccess> TakeAccessTo(const std::string& path, DriveOpener& opener, const std::vector<ByteRange>& touched) {
  // A drive this user may not write is refused for that first: whether it is
  // in use is no question then, and the user learns what stops the run.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
    return Failure::Because(FailureCode::OpenFailed, text::kOpenForWriteFailed, std::strerror(errno));
  const Result<std::string> uses = DriveUses(path, touched);
  if (!uses) return uses.failure();
  if (!uses.value().empty()) return Failure::Plain(FailureCode::InUse, text::kDriveInUse).WithLines(uses.value());
  // One writer at a time, under whichever name it came.
  WriteAccess access;
  Result<DriveLock> locked = LockDriveForWriting(opener, path);
  if (!locked) return locked.failure();
  access.locked = std::move(locked.value());
  access.drive = opener.Open(path, OpenMode::ReadWrite);
  if (!access.drive) return OpenFailure(opener, text::kOpenForWriteFailed);
  return access;
}

Result<WriteAccess> TakeWriteAccess(const DriveState& s, DriveOpener& opener, const std::vector<ByteRange>& writes) {
  std::vector<ByteRange> touched = TableByteRanges(s);
  touched.insert(touched.end(), writes.begin(), writes.end());
  return TakeAccessTo(s.devicePath, opener, touched);
}

}  // namespace quillet
