#include "platform/vm_image_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "res/messages.h"

namespace quillet {
namespace {

// QEMU's permission bytes start at 100, its "not shared" bytes at 200, one
// byte per permission; 64 bytes each are more than it has permissions.
constexpr off_t kLockBytesStart = 100;
constexpr off_t kLockBytesLength = 200 + 64 - kLockBytesStart;

}  // namespace

Status CheckNoVmHoldsOpen(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
      return Status::Fail(FailureCode::LockFailed, text::kDriveLockFailed, path + ": " + std::strerror(errno));
    // A write lock asked for conflicts with any lock another open file holds,
    // shared or not; F_OFD_GETLK only asks and takes nothing.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kLockBytesStart;
    probe.l_len = kLockBytesLength;
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
    ::close(fd);
    // Where the file system keeps no locks (EINVAL, ENOLCK), QEMU cannot set
    // them either.
    if (asked && probe.l_type != F_UNLCK) return Status::Fail(FailureCode::InUse, text::kDriveOpenInVm, path);
  }
  return {};
}

}  // namespace quillet
