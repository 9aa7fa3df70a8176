#include "drive/posix_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/interrupted_call.h"
#include "common/limits.h"
#include "platform/drive_lock.h"
#include "platform/vm_image_lock.h"
#include "platform/wait_notice.h"

namespace quillet {
namespace {

// One open block device or image file. Reads bypass the page cache so that a
// read-back after a write checks what the device holds: with O_DIRECT where
// the file system takes it, otherwise by flushing and dropping the cached
// range before each read.
//
// Aligned direct reads may run on other threads alongside the caller's
// calls (pread leaves the file position alone); every other transfer holds
// the handle's lock, so a read that has to go through the cache, or the
// bounce buffer, waits for the caller's call and leaves its position and
// error as they were.
class PosixDrive : public Drive {
 public:
  PosixDrive(int fd, bool direct, bool blockDevice, uint32_t imageSectorSize, int64_t length, uint32_t directAlign)
      : fd_(fd),
        direct_(direct),
        block_(blockDevice),
        imageSectorSize_(imageSectorSize),
        length_(length),
        directAlign_(directAlign) {}

  ~PosixDrive() override {
    std::free(bounce_);
    ::close(fd_);
  }

  bool QueryGeometry(DiskGeometry& geometry) override {
    std::lock_guard lock(mutex_);
    geometry = DiskGeometry{};
    if (!block_) {
      geometry.bytesPerSector = imageSectorSize_;
      return true;
    }
    int size = 0;
    if (::ioctl(fd_, BLKSSZGET, &size) != 0) return Fail();
    geometry.bytesPerSector = uint32_t(size);
    return true;
  }

  bool QueryLength(int64_t& lengthBytes) override {
    lengthBytes = length_;
    return true;
  }

  bool Position(uint64_t byteOffset) override {
    std::lock_guard lock(mutex_);
    // A drive has a fixed size: positioning beyond its end is refused so that
    // an image file can never grow.
    if (byteOffset > uint64_t(length_)) return Fail(EINVAL);
    position_ = byteOffset;
    return true;
  }

  bool Read(void* buffer, uint32_t bytes) override {
    std::lock_guard lock(mutex_);
    return ReadHere(buffer, bytes);
  }

  bool Write(const void* buffer, uint32_t bytes) override {
    std::lock_guard lock(mutex_);
    if (position_ + bytes > uint64_t(length_)) return Fail(ENOSPC);
    if (!Transfer(const_cast<void*>(buffer), bytes, true)) return false;
    position_ += bytes;
    dirty_ = true;
    return true;
  }

  bool Flush() override {
    std::lock_guard lock(mutex_);
    return FlushHere();
  }

  ReadOutcome ReadAtOffset(uint64_t byteOffset, void* buffer, uint32_t bytes) override {
    if (byteOffset > uint64_t(length_)) return ReadOutcome::PositionFailed;
    if (byteOffset + bytes > uint64_t(length_)) return ReadOutcome::ReadFailed;
    if (direct_ && AlignedAt(buffer, bytes, byteOffset)) {
      const int error = PreadAll(buffer, bytes, byteOffset);
      if (error == 0) return ReadOutcome::Done;
      if (error != EINVAL) {
        // The failure's reason stays for ErrorText, as any failed call's does.
        std::lock_guard lock(mutex_);
        error_ = error;
        return ReadOutcome::ReadFailed;
      }
    }
    std::lock_guard lock(mutex_);
    const uint64_t position = position_;
    position_ = byteOffset;
    const bool read = ReadHere(buffer, bytes);
    position_ = position;
    return read ? ReadOutcome::Done : ReadOutcome::ReadFailed;
  }

  bool ReadsAlongside() const override { return direct_; }

  std::string ErrorText() const override {
    std::lock_guard lock(mutex_);
    return error_ ? std::strerror(error_) : std::string();
  }
  bool RereadPartitionTable() override { return block_ && ::ioctl(fd_, BLKRRPART) == 0; }

  // A block device's free sectors are left alone: a discard there could
  // throw away what a user still hopes to recover, and not every device
  // reads zeros after one. An image file gets its blocks back as a hole.
  DiscardOutcome Discard(uint64_t byteOffset, uint64_t bytes) override {
    if (block_) return DiscardOutcome::Unsupported;
    std::lock_guard lock(mutex_);
    if (byteOffset > uint64_t(length_) || bytes > uint64_t(length_) - byteOffset) {
      Fail(EINVAL);
      return DiscardOutcome::Failed;
    }
    if (bytes == 0) return DiscardOutcome::Done;
    const int rc = RetryInterrupted(
        [&] { return ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(byteOffset), off_t(bytes)); });
    if (rc != 0) {
      const int error = errno;
      Fail(error);
      return error == EOPNOTSUPP ? DiscardOutcome::Unsupported : DiscardOutcome::Failed;
    }
    // The hole is made durable by the next flush, as a write is.
    dirty_ = true;
    return DiscardOutcome::Done;
  }

  bool GivesStorageBack() const override { return !block_; }

 private:
  bool ReadHere(void* buffer, uint32_t bytes) {
    if (position_ + bytes > uint64_t(length_)) return Fail(EIO);
    if (!direct_ && !DropCachedRange(position_, bytes)) return false;
    if (!Transfer(buffer, bytes, false)) return false;
    position_ += bytes;
    return true;
  }

  bool FlushHere() {
    if (::fdatasync(fd_) != 0) return Fail();
    dirty_ = false;
    return true;
  }

  // pread until the whole count is done; 0 or the error.
  int PreadAll(void* buffer, uint32_t bytes, uint64_t offset) const {
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t n = RetryInterrupted([&] { return ::pread(fd_, p, bytes, off_t(offset)); });
      if (n < 0) return errno;
      if (n == 0) return EIO;
      p += n;
      offset += uint64_t(n);
      bytes -= uint32_t(n);
    }
    return 0;
  }
  bool Fail(int error = errno) {
    error_ = error;
    return false;
  }

  bool DropCachedRange(uint64_t offset, uint32_t bytes) {
    // DONTNEED never drops dirty pages, hence the flush first; and it keeps
    // a page the range covers only in part, hence the widening to whole pages.
    if (dirty_ && !FlushHere()) return false;
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t first = offset / page * page;
    const uint64_t end = (offset + bytes + page - 1) / page * page;
    const int rc = ::posix_fadvise(fd_, off_t(first), off_t(end - first), POSIX_FADV_DONTNEED);
    if (rc != 0) return Fail(rc);
    return true;
  }

  bool AlignedAt(const void* buffer, uint32_t bytes, uint64_t offset) const {
    return (reinterpret_cast<uintptr_t>(buffer) % kBufferAlign) == 0 && bytes % directAlign_ == 0 &&
           offset % directAlign_ == 0;
  }

  // pread/pwrite until the whole count is done; misaligned transfers go
  // through an aligned bounce buffer when the handle is O_DIRECT.
  bool Transfer(void* buffer, uint32_t bytes, bool write) {
    if (!direct_ || AlignedAt(buffer, bytes, position_)) return RawTransfer(buffer, bytes, position_, write);
    if (!bounce_ && posix_memalign(&bounce_, kBufferAlign, kTransferBytes) != 0) {
      bounce_ = nullptr;
      return Fail(ENOMEM);
    }
    auto* user = static_cast<uint8_t*>(buffer);
    uint64_t offset = position_;
    while (bytes > 0) {
      const uint32_t part = bytes < kTransferBytes ? bytes : uint32_t(kTransferBytes);
      if (write) std::memcpy(bounce_, user, part);
      if (!RawTransfer(bounce_, part, offset, write)) return false;
      if (!write) std::memcpy(user, bounce_, part);
      user += part;
      offset += part;
      bytes -= part;
    }
    return true;
  }

  bool RawTransfer(void* buffer, uint32_t bytes, uint64_t offset, bool write) {
    if (!RawTransferOnce(buffer, bytes, offset, write)) {
      // Some file systems take O_DIRECT at open but refuse a transfer whose
      // alignment is finer than theirs: go on through the page cache, with
      // the flush-and-drop read-back.
      if (!direct_ || error_ != EINVAL || ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT) != 0) return false;
      direct_ = false;
      if (!write && !DropCachedRange(offset, bytes)) return false;
      return RawTransferOnce(buffer, bytes, offset, write);
    }
    return true;
  }

  bool RawTransferOnce(void* buffer, uint32_t bytes, uint64_t offset, bool write) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t n = RetryInterrupted(
          [&] { return write ? ::pwrite(fd_, p, bytes, off_t(offset)) : ::pread(fd_, p, bytes, off_t(offset)); });
      if (n < 0) return Fail();
      if (n == 0) return Fail(write ? ENOSPC : EIO);
      p += n;
      offset += uint64_t(n);
      bytes -= uint32_t(n);
    }
    return true;
  }

  mutable std::mutex mutex_;
  int fd_;
  std::atomic<bool> direct_;
  bool block_;
  uint32_t imageSectorSize_;
  int64_t length_;
  uint32_t directAlign_;  // offsets and lengths of direct transfers are multiples of it
  uint64_t position_ = 0;
  bool dirty_ = false;
  int error_ = 0;
  void* bounce_ = nullptr;
};

// What offsets and lengths of O_DIRECT transfers must be multiples of: the
// device's logical block size, or for a file what its file system reports.
uint32_t DirectIoAlignment(int fd, bool block) {
  if (block) {
    int size = 0;
    if (::ioctl(fd, BLKSSZGET, &size) == 0 && size > 0) return uint32_t(size);
  } else {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) &&
        sx.stx_dio_offset_align > 0)
      return sx.stx_dio_offset_align;
  }
  return kMinSectorSize;
}

}  // namespace

std::string PosixDriveOpener::LastOpenError() const {
  return lastOpenError_ ? std::strerror(lastOpenError_) : std::string();
}

Result<DriveLock> PosixDriveOpener::LockForWriting(const std::vector<std::string>& paths) {
  Result<DriveLock> locked = LockExclusive(paths, lockWait_);
  if (!locked) return locked;
  if (Status fenced = FenceOffVms(paths, locked.value()); !fenced) return fenced.failure();
  return locked;
}

std::unique_ptr<Drive> PosixDriveOpener::Open(const std::string& path, OpenMode mode) {
  // An empty path names no drive (a drive number with nothing behind it):
  // no attempt, and the reason of the last one stays.
  if (path.empty()) return nullptr;
  lastOpenError_ = 0;
  auto fail = [this](int error) -> std::unique_ptr<Drive> {
    lastOpenError_ = error;
    return nullptr;
  };
  // Writing a block device takes it exclusively: the open fails while a
  // partition of it is mounted or held, and nobody can mount one meanwhile.
  // O_NONBLOCK keeps the open of a FIFO or a terminal from waiting; what is
  // opened is checked before the flag is cleared again.
  int access = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  struct stat target {};
  if (mode == OpenMode::ReadWrite && ::stat(path.c_str(), &target) == 0 && S_ISBLK(target.st_mode)) access |= O_EXCL;
  bool direct = bypass_ == CacheBypass::Direct;
  int fd = -1;
  // A claim of a moment on a block device (the kernel or a prober holding
  // it just after a file system on it was unmounted) ends by itself: the
  // exclusive open is tried again as a lock held elsewhere is, and a claim
  // that stays refuses it with EBUSY.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  ToldWait wait(path);
  for (;;) {
    fd = direct ? ::open(path.c_str(), access | O_DIRECT) : -1;
    if (!direct || (fd < 0 && errno == EINVAL)) {  // the file system refuses O_DIRECT
      direct = false;
      fd = ::open(path.c_str(), access);
    }
    if (fd >= 0 || errno != EBUSY || !(access & O_EXCL) || std::chrono::steady_clock::now() >= deadline) break;
    wait.Begin();
    std::this_thread::sleep_for(kLockRetry);
  }
  if (fd < 0) return fail(errno);
  // Closes the descriptor on every way out but the last.
  auto refuse = [&fd, &fail](int error) {
    ::close(fd);
    return fail(error);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? EISDIR : ENOTBLK);
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(errno);
  const bool block = S_ISBLK(st.st_mode);
  int64_t length = st.st_size;
  if (block) {
    uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return refuse(errno);
    length = int64_t(size);
  }
  if (block && mode == OpenMode::ReadWrite) {
    // A read-only device takes the open for writing and refuses each write:
    // refused here, before anything is written.
    int readOnly = 0;
    if (::ioctl(fd, BLKROGET, &readOnly) != 0) return refuse(errno);
    if (readOnly) return refuse(EROFS);
  }
  return std::make_unique<PosixDrive>(fd, direct, block, imageSectorSize_, length, DirectIoAlignment(fd, block));
}

}  // namespace quillet
