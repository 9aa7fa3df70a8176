/*
 * Serves reads and writes from a byte vector that the caller owns, so a run touches no device. The
 * opener and each drive it makes refer to that one vector: what one drive writes, the next one
 * opened reads back, and the vector must outlive them. A transfer starts where Position or the
 * transfer before it left off.
 */
#pragma once
// A drive held in memory, for the fuzz targets: the bytes given, then zero
// sectors up to its length. Writes land in memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "ui/memory_controls.h"

namespace quillet::fuzz {

class MemoryDrive : public Drive {
 public:
  MemoryDrive(std::vector<uint8_t>& bytes, uint32_t sectorSize) : bytes_(bytes), sectorSize_(sectorSize) {}

  bool QueryGeometry(DiskGeometry& geometry) override {
    geometry = DiskGeometry{};
    geometry.bytesPerSector = sectorSize_;
    return true;
  }
  bool QueryLength(int64_t& lengthBytes) override {
    lengthBytes = int64_t(bytes_.size());
    return true;
  }
  // An offset equal to the length is accepted; one beyond it is refused and leaves the position as
  // it was, so position_ never passes the vector's size.
  bool Position(uint64_t byteOffset) override {
    if (byteOffset > bytes_.size()) return false;
    position_ = byteOffset;
    return true;
  }
  bool Read(void* buffer, uint32_t bytes) override {
    // A transfer that would cross the end fails whole and moves nothing: at offset 1024 of 1536
    // bytes, 512 succeed and 513 fail.
    if (position_ + bytes > bytes_.size()) return false;
    std::memcpy(buffer, &bytes_[position_], bytes);
    position_ += bytes;
    return true;
  }
  bool Write(const void* buffer, uint32_t bytes) override {
    if (position_ + bytes > bytes_.size()) return false;
    std::memcpy(&bytes_[position_], buffer, bytes);
    position_ += bytes;
    return true;
  }
  bool Flush() override { return true; }
  std::string ErrorText() const override { return "I/O error"; }

 private:
  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
  uint64_t position_ = 0;
};

class MemoryDriveOpener : public DriveOpener {
 public:
  MemoryDriveOpener(std::vector<uint8_t>& bytes, uint32_t sectorSize) : bytes_(bytes), sectorSize_(sectorSize) {}
  // Path and mode are ignored; each drive starts at offset 0.
  std::unique_ptr<Drive> Open(const std::string&, OpenMode) override {
    return std::make_unique<MemoryDrive>(bytes_, sectorSize_);
  }

 private:
  std::vector<uint8_t>& bytes_;
  uint32_t sectorSize_;
};

// Controls in memory; every question answered with OK, every message dropped.
class SilentServices : public MemoryControls {
 public:
  MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons, MessageIcon) override {
    ++messages;
    return MessageAnswer::Ok;
  }
  void ReportProgress(uint64_t, uint64_t) override {}
  void EndProgress() override {}
  void SetClipboardText(const std::string&) override {}
  void ShowAboutBox() override {}
  int messages = 0;
};

}  // namespace quillet::fuzz
