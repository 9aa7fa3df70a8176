#pragma once
// The opener the front ends use: block devices and raw image files are
// opened by the tool itself (posix_drive.h); an image file in one of QEMU's
// formats is served by qemu-nbd (nbd_drive.h), which is told its format.
#include <chrono>
#include <optional>
#include <string>

#include "drive/drive.h"
#include "drive/posix_drive.h"

namespace quillet {

class SystemDriveOpener : public DriveOpener {
 public:
  explicit SystemDriveOpener(uint32_t imageSectorSize = 512) : posix_(imageSectorSize), sectorSize_(imageSectorSize) {}
  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override;
  std::optional<Failure> LastOpenFailure() const override { return lastFailure_; }
  // The writer's lock; for an image qemu-nbd serves that alone: QEMU's own
  // locks fence it off while the server runs, and the fence of a raw file
  // would refuse the tool's own server.
  Result<DriveLock> LockForWriting(const std::vector<std::string>& paths) override;
  void SetLockWait(std::chrono::milliseconds wait) {
    lockWait_ = wait;
    posix_.SetLockWait(wait);
  }

 private:
  std::unique_ptr<Drive> Refuse(Failure failure);

  PosixDriveOpener posix_;
  uint32_t sectorSize_;
  std::chrono::milliseconds lockWait_ = kLockWait;
  bool lastWasImage_ = false;
  std::optional<Failure> lastFailure_;
};

}  // namespace quillet
