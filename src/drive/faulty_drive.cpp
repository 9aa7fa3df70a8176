/*
 * Passes drive calls on to a wrapped drive and injects chosen faults. Handles report to the opener
 * that made them, which keeps the faults, counts and log for all of them, so an nth write is
 * counted across handles and the opener must outlive them. Arm comes before the calls under test
 * because it restarts the counts. ReadAtOffset is inherited and runs as Position, then Read, so
 * both are counted and logged.
 */
#include "drive/faulty_drive.h"

#include <csignal>
#include <cstring>

namespace quillet {

class FaultyDrive : public Drive {
 public:
  FaultyDrive(FaultyDriveOpener& owner, std::unique_ptr<Drive> inner) : owner_(owner), inner_(std::move(inner)) {}

  bool QueryGeometry(DiskGeometry& geometry) override {
    if (Failed(DriveCall::Geometry)) return false;
    if (!inner_->QueryGeometry(geometry)) return false;
    // Replaces the size only after the real query has succeeded, so a real failure still shows.
    if (owner_.sectorSizeOverride_) geometry.bytesPerSector = *owner_.sectorSizeOverride_;
    return true;
  }

  bool QueryLength(int64_t& lengthBytes) override {
    if (Failed(DriveCall::Length)) return false;
    return inner_->QueryLength(lengthBytes);
  }

  bool Position(uint64_t byteOffset) override {
    // Logged before the fault check, so the log also holds calls that fail.
    owner_.log_.push_back({DriveCall::Position, byteOffset, 0});
    if (Failed(DriveCall::Position)) return false;
    if (!inner_->Position(byteOffset)) return false;
    position_ = byteOffset;
    return true;
  }

  bool Read(void* buffer, uint32_t bytes) override {
    owner_.log_.push_back({DriveCall::Read, position_, bytes});
    const auto hit = owner_.Hit(DriveCall::Read);
    if (hit && hit->kind == DriveFault::Kind::Fail) return Fail(hit->error);
    if (!inner_->Read(buffer, bytes)) return false;
    position_ += bytes;
    // Flips the lowest bit of the last byte in the caller's buffer only; the drive's data stays
    // intact. An empty read has no byte to flip.
    if (hit && hit->kind == DriveFault::Kind::Corrupt && bytes > 0) static_cast<uint8_t*>(buffer)[bytes - 1] ^= 0x01;
    return true;
  }

  bool Write(const void* buffer, uint32_t bytes) override {
    owner_.log_.push_back({DriveCall::Write, position_, bytes});
    const auto hit = owner_.Hit(DriveCall::Write);
    if (hit && hit->kind == DriveFault::Kind::Signal) {
      // Here the error field holds a signal number. If the process survives the signal, the write
      // goes ahead as usual.
      std::raise(hit->error);
      return inner_->Write(buffer, bytes) && Advance(bytes);
    }
    if (hit && hit->kind == DriveFault::Kind::Partial) {
      // Only whole sectors reach a drive; half the transfer, rounded to 512.
      const uint32_t part = (bytes / 2) & ~511u;
      if (part > 0) inner_->Write(buffer, part);
      return Fail(hit->error);
    }
    // The remaining kinds fail the write before anything reaches the inner drive.
    if (hit) return Fail(hit->error);
    if (!inner_->Write(buffer, bytes)) return false;
    return Advance(bytes);
  }

  bool Flush() override {
    owner_.log_.push_back({DriveCall::Flush, position_, 0});
    if (Failed(DriveCall::Flush)) return false;
    return inner_->Flush();
  }

  std::string ErrorText() const override { return error_ ? std::strerror(error_) : inner_->ErrorText(); }
  bool RereadPartitionTable() override { return inner_->RereadPartitionTable(); }

 private:
  // True when the armed fault hits this call, which then fails.
  bool Failed(DriveCall call) {
    // The fault's kind is not looked at here: a hit of whatever kind makes the call fail.
    const auto hit = owner_.Hit(call);
    if (!hit) return false;
    Fail(hit->error);
    return true;
  }
  bool Advance(uint32_t bytes) {
    position_ += bytes;
    return true;
  }
  bool Fail(int error) {
    error_ = error;
    return false;
  }

  FaultyDriveOpener& owner_;
  std::unique_ptr<Drive> inner_;
  uint64_t position_ = 0;
  int error_ = 0;
};

void FaultyDriveOpener::Arm(const DriveFault& fault) {
  // Drops earlier faults and zeroes the counts, so nth is counted from this point.
  faults_.assign(1, fault);
  fired_ = false;
  for (int& c : counts_) c = 0;
}

// Leaves the counts running, so nth still refers to the last Arm.
void FaultyDriveOpener::ArmAlso(const DriveFault& fault) { faults_.push_back(fault); }

std::optional<DriveFault> FaultyDriveOpener::Hit(DriveCall call) {
  // Counts even with no fault armed, which keeps Count usable for plain runs.
  const int n = ++counts_[int(call)];
  // If two faults name the same call and number, the one armed first wins.
  for (const DriveFault& fault : faults_)
    if (fault.call == call && fault.nth == n) {
      fired_ = true;
      return fault;
    }
  return std::nullopt;
}

std::unique_ptr<Drive> FaultyDriveOpener::Open(const std::string& path, OpenMode mode) {
  // An injected failure returns before the inner opener is asked, so nothing is opened.
  if (const auto hit = Hit(mode == OpenMode::Read ? DriveCall::OpenRead : DriveCall::OpenReadWrite)) {
    openError_ = std::strerror(hit->error);
    return nullptr;
  }
  auto inner = inner_.Open(path, mode);
  openError_ = inner_.LastOpenError();
  if (!inner) return nullptr;
  return std::make_unique<FaultyDrive>(*this, std::move(inner));
}

}  // namespace quillet
