#pragma once
// A drive held in memory: a byte vector the caller owns, with a sector size
// of its choosing. Writes land in the vector; a transfer past its end fails.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/position_tracking_drive.h"

namespace quillet::test {

class MemoryDrive : public PositionTrackingDrive {
 public:
  MemoryDrive(std::vector<uint8_t>& bytes, uint32_t sectorSize) : bytes_(bytes), sectorSize_(sectorSize) {}

  bool QueryGeometry(DiskGeometry& geometry) override;
  bool QueryLength(int64_t& lengthBytes) override;
  bool Flush() override { return true; }
  std::string ErrorText() const override { return "I/O error"; }

 protected:
  bool PositionAt(uint64_t byteOffset) override { return byteOffset <= bytes_.size(); }
  bool ReadAt(uint64_t byteOffset, void* buffer, uint32_t bytes) override;
  bool WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) override;

 private:
  bool Fits(uint64_t byteOffset, uint32_t bytes) const { return byteOffset + bytes <= bytes_.size(); }

  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
};

// Opens the one memory drive, whatever the path.
class MemoryDriveOpener : public DriveOpener {
 public:
  MemoryDriveOpener(std::vector<uint8_t>& bytes, uint32_t sectorSize) : bytes_(bytes), sectorSize_(sectorSize) {}
  std::unique_ptr<Drive> Open(const std::string&, OpenMode) override {
    return std::make_unique<MemoryDrive>(bytes_, sectorSize_);
  }

 private:
  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
};

}  // namespace quillet::test
