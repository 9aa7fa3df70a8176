#pragma once
// A drive held in memory: a byte vector the caller owns, with a sector size
// of its choosing. Writes land in the vector; a transfer past its end fails.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/position_tracking_drive.h"

namespace quillet::test {

class MemoryDrive : public PositionTrackingDrive {
 public:
  MemoryDrive(std::vector<uint8_t>& bytes, uint32_t sectorSize, std::string formatName = {})
      : bytes_(bytes), sectorSize_(sectorSize), formatName_(std::move(formatName)) {}

  bool QueryGeometry(DiskGeometry& geometry) override;
  bool QueryLength(int64_t& lengthBytes) override;
  bool Flush() override { return true; }
  std::string ErrorText() const override { return "I/O error"; }
  // The image format the drive stands for ("qcow2"); empty for a raw one.
  std::string FormatName() const override { return formatName_; }

 protected:
  bool PositionAt(uint64_t byteOffset) override { return byteOffset <= bytes_.size(); }
  bool ReadAt(uint64_t byteOffset, void* buffer, uint32_t bytes) override;
  bool WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) override;

 private:
  bool Fits(uint64_t byteOffset, uint32_t bytes) const { return byteOffset + bytes <= bytes_.size(); }

  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
  std::string formatName_;
};

// Opens the one memory drive, whatever the path.
class MemoryDriveOpener : public DriveOpener {
 public:
  // `formatName`: the image format each drive it opens names ("qcow2"),
  // as an image served from that format would.
  MemoryDriveOpener(std::vector<uint8_t>& bytes, uint32_t sectorSize, std::string formatName = {})
      : bytes_(bytes), sectorSize_(sectorSize), formatName_(std::move(formatName)) {}
  std::unique_ptr<Drive> Open(const std::string&, OpenMode) override {
    return std::make_unique<MemoryDrive>(bytes_, sectorSize_, formatName_);
  }

 private:
  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
  std::string formatName_;
};

}  // namespace quillet::test
