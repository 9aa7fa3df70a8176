#pragma once
// The base of the test drives. Position sets the byte position and a Read or
// Write that goes through moves it on; a drive built on this class is told
// where each call acts instead of keeping the position itself. A failed call
// leaves the position where it was.
#include <cstdint>
#include <memory>
#include <string>

#include "drive/drive.h"

namespace quillet::test {

class PositionTrackingDrive : public Drive {
 public:
  bool Position(uint64_t byteOffset) final;
  bool Read(void* buffer, uint32_t bytes) final;
  bool Write(const void* buffer, uint32_t bytes) final;

 protected:
  uint64_t CurrentPosition() const { return position_; }

  virtual bool PositionAt(uint64_t byteOffset) = 0;
  virtual bool ReadAt(uint64_t byteOffset, void* buffer, uint32_t bytes) = 0;
  virtual bool WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) = 0;

 private:
  uint64_t position_ = 0;
};

// A tracking drive in front of another one, passing every call on; the
// drives that watch or alter calls override what they need.
class PassThroughDrive : public PositionTrackingDrive {
 public:
  explicit PassThroughDrive(std::unique_ptr<Drive> inner) : inner_(std::move(inner)) {}

  bool QueryGeometry(DiskGeometry& geometry) override { return inner_->QueryGeometry(geometry); }
  bool QueryLength(int64_t& lengthBytes) override { return inner_->QueryLength(lengthBytes); }
  bool Flush() override { return inner_->Flush(); }
  std::string ErrorText() const override { return inner_->ErrorText(); }
  bool RereadPartitionTable() override { return inner_->RereadPartitionTable(); }
  std::string FormatName() const override { return inner_->FormatName(); }
  bool GivesStorageBack() const override { return inner_->GivesStorageBack(); }
  DiscardOutcome Discard(uint64_t byteOffset, uint64_t bytes) override { return inner_->Discard(byteOffset, bytes); }

 protected:
  bool PositionAt(uint64_t byteOffset) override { return inner_->Position(byteOffset); }
  bool ReadAt(uint64_t, void* buffer, uint32_t bytes) override { return inner_->Read(buffer, bytes); }
  bool WriteAt(uint64_t, const void* buffer, uint32_t bytes) override { return inner_->Write(buffer, bytes); }

  Drive& Inner() { return *inner_; }

 private:
  std::unique_ptr<Drive> inner_;
};

}  // namespace quillet::test
