#pragma once
// Drives on Linux: block devices and regular image files.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "drive/drive.h"

namespace quillet {

// How reads get past the page cache: O_DIRECT where the file system takes
// it, or flushing and dropping the cached range before each read (what is
// used anyway where O_DIRECT is refused).
enum class CacheBypass { Direct, FlushAndDrop };

class PosixDriveOpener : public DriveOpener {
 public:
  // An image file has no sector size of its own; it reports this one.
  explicit PosixDriveOpener(uint32_t imageSectorSize = 512, CacheBypass bypass = CacheBypass::Direct)
      : imageSectorSize_(imageSectorSize), bypass_(bypass) {}
  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override;
  // The writer's lock on every path, and the fence against a virtual
  // machine starting on one (platform/vm_image_lock.h).
  Result<DriveLock> LockForWriting(const std::vector<std::string>& paths) override;
  // How long a lock another program holds is waited for.
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

 private:
  uint32_t imageSectorSize_;
  CacheBypass bypass_;
  int lastOpenError_ = 0;
  std::chrono::milliseconds lockWait_ = kLockWait;
};

}  // namespace quillet
