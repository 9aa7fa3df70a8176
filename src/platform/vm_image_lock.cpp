#include "platform/vm_image_lock.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/interrupted_call.h"
#include "res/messages.h"

namespace quillet {
namespace {

// QEMU's permission bytes start at 100, its "not shared" bytes at 200, one
// byte per permission; 64 bytes each are more than it has permissions. Every
// QEMU that has the drive open holds the permission byte of each permission
// it has (reading, at least), so those are looked at; one that starts tests
// the "not shared" byte of each permission it wants, so the fence takes
// those. Apart, the two never meet: a second run does not take the first
// one's fence for a virtual machine, and a run can look again behind its own.
constexpr off_t kPermissionBytes = 100, kNotSharedBytes = 200, kLockBytesLength = 64;

// The statfs numbers of NFS and SMB.
constexpr long kNfsMagic = 0x6969, kSmbMagic = 0x517b, kCifsMagic = 0xff534d42, kSmb2Magic = 0xfe534d42;

Result<int> OpenToLook(const std::string& path) {
  const int fd = RetryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0)
    return Failure::Because(FailureCode::LockFailed, text::kDriveLockFailed, path + ": " + std::strerror(errno));
  return fd;
}

struct flock LockBytes(short type, off_t start) {
  struct flock bytes {};
  bytes.l_type = type;
  bytes.l_whence = SEEK_SET;
  bytes.l_start = start;
  bytes.l_len = kLockBytesLength;
  return bytes;
}

}  // namespace

Status CheckNoVmHoldsOpen(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const Result<int> fd = OpenToLook(path);
    if (!fd) return Status(fd.failure());
    // A write lock asked for conflicts with any lock another open file holds,
    // shared or not; F_OFD_GETLK only asks and takes nothing.
    struct flock probe = LockBytes(F_WRLCK, kPermissionBytes);
    const bool asked = ::fcntl(fd.value(), F_OFD_GETLK, &probe) == 0;
    ::close(fd.value());
    // Where the file system keeps no locks (EINVAL, ENOLCK), QEMU cannot set
    // them either.
    if (asked && probe.l_type != F_UNLCK) return Status::Fail(FailureCode::InUse, text::kDriveOpenInVm, path);
  }
  return {};
}

Status FenceOffVms(const std::vector<std::string>& paths, DriveLock& lock) {
  std::vector<std::string> fenced;
  for (const std::string& path : paths) {
    const Result<int> fd = OpenToLook(path);
    if (!fd) return Status(fd.failure());
    struct statfs where {};
    const bool sharedFs =
        ::fstatfs(fd.value(), &where) == 0 && (where.f_type == kNfsMagic || where.f_type == kSmbMagic ||
                                               where.f_type == kCifsMagic || where.f_type == kSmb2Magic);
    struct flock fence = LockBytes(F_RDLCK, kNotSharedBytes);
    if (sharedFs || ::fcntl(fd.value(), F_OFD_SETLK, &fence) != 0) {
      const int error = sharedFs ? 0 : errno;
      ::close(fd.value());
      // Only a program holding a write lock there keeps the fence out.
      if (error == EAGAIN || error == EACCES) return Status::Fail(FailureCode::InUse, text::kDriveOpenInVm, path);
      continue;
    }
    lock.Add(fd.value());
    fenced.push_back(path);
  }
  // A virtual machine that started between the first look and the fence
  // holds its permission bytes by now.
  return CheckNoVmHoldsOpen(fenced);
}

}  // namespace quillet
