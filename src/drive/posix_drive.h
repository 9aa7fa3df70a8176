#pragma once
// Drives on Linux: block devices and regular image files.
#include <cstdint>
#include <memory>
#include <string>

#include "drive/drive.h"

namespace quillet {

class PosixDriveOpener : public DriveOpener {
 public:
  // An image file has no sector size of its own; it reports this one.
  explicit PosixDriveOpener(uint32_t imageSectorSize = 512) : imageSectorSize_(imageSectorSize) {}
  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;

 private:
  uint32_t imageSectorSize_;
};

}  // namespace quillet
