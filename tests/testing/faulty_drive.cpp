/*
 * Puts the calls made on a drive to one list of armed faults before they reach the real drive.
 * FaultyDriveOpener::Open wraps each handle in a FaultyDrive, whose overrides ask the opener's Hit
 * which fault applies, then pass the call on, alter it or fail it. Counters, log and unflushed
 * ranges sit in the opener, so counting runs on across handles. Each FaultyDrive keeps a reference
 * to its opener, which must outlive it.
 */
#include "testing/faulty_drive.h"

#include <csignal>
#include <cstring>

#include "testing/position_tracking_drive.h"

namespace quillet::test {

class FaultyDrive : public PassThroughDrive {
 public:
  FaultyDrive(FaultyDriveOpener& owner, std::unique_ptr<Drive> inner)
      : PassThroughDrive(std::move(inner)), owner_(owner) {}

  bool QueryGeometry(DiskGeometry& geometry) override {
    if (Failed(owner_.Hit(DriveCall::Geometry))) return false;
    if (!Inner().QueryGeometry(geometry)) return false;
    if (owner_.sectorSizeOverride_) geometry.bytesPerSector = *owner_.sectorSizeOverride_;
    return true;
  }

  bool QueryLength(int64_t& lengthBytes) override {
    if (Failed(owner_.Hit(DriveCall::Length))) return false;
    if (!Inner().QueryLength(lengthBytes)) return false;
    return true;
  }

  bool Flush() override {
    if (Failed(
            OtherProgramFirst(owner_.Hit(DriveCall::Flush, DriveCallRecord{DriveCall::Flush, CurrentPosition(), 0}))))
      return false;
    if (!Inner().Flush()) return false;
    // Reached only when the inner flush succeeded: after a failed one the writes stay listed, and
    // the next flush still touches their areas.
    owner_.Flushed();
    return true;
  }

  std::string ErrorText() const override { return error_ ? std::strerror(error_) : PassThroughDrive::ErrorText(); }

  // A fault that fails a discard leaves the range as it was.
  DiscardOutcome Discard(uint64_t byteOffset, uint64_t bytes) override {
    const auto hit = OtherProgramFirst(
        owner_.Hit(DriveCall::Discard, DriveCallRecord{DriveCall::Discard, byteOffset, uint32_t(bytes)}));
    if (hit) {
      Fail(hit->error);
      return DiscardOutcome::Failed;
    }
    return Inner().Discard(byteOffset, bytes);
  }

 protected:
  bool PositionAt(uint64_t byteOffset) override {
    if (Failed(owner_.Hit(DriveCall::Position, DriveCallRecord{DriveCall::Position, byteOffset, 0}))) return false;
    return Inner().Position(byteOffset);
  }

  bool ReadAt(uint64_t byteOffset, void* buffer, uint32_t bytes) override {
    const auto hit =
        OtherProgramFirst(owner_.Hit(DriveCall::Read, DriveCallRecord{DriveCall::Read, byteOffset, bytes}));
    if (hit && hit->kind == DriveFault::Kind::Fail) return Fail(hit->error);
    if (!Inner().Read(buffer, bytes)) return false;
    // Flipped in the caller's buffer after the real read, so the bytes on the drive stay intact
    // and a second read returns them unaltered.
    if (hit && hit->kind == DriveFault::Kind::Corrupt && bytes > 0) static_cast<uint8_t*>(buffer)[bytes - 1] ^= 0x01;
    return true;
  }

  bool WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) override {
    const auto hit =
        OtherProgramFirst(owner_.Hit(DriveCall::Write, DriveCallRecord{DriveCall::Write, byteOffset, bytes}));
    if (hit && hit->kind == DriveFault::Kind::Signal) {
      std::raise(hit->error);
      return Inner().Write(buffer, bytes);
    }
    if (hit && hit->kind == DriveFault::Kind::Partial) {
      // Only whole sectors reach a drive; half the transfer, rounded to 512.
      const uint32_t part = (bytes / 2) & ~511u;
      if (part > 0) Inner().Write(buffer, part);
      return Fail(hit->error);
    }
    if (hit) return Fail(hit->error);
    return Inner().Write(buffer, bytes);
  }

 private:
  // True for a hit of whatever kind, and keeps its error for ErrorText on the way.
  bool Failed(const std::optional<DriveFault>& hit) { return hit && !Fail(hit->error); }
  // Another program's act goes first; the call then goes through as if
  // nothing hit it.
  static std::optional<DriveFault> OtherProgramFirst(std::optional<DriveFault> hit) {
    if (!hit || hit->kind != DriveFault::Kind::Meanwhile) return hit;
    // Hit has already counted and logged the call, and returned a copy of the fault, so the act
    // may arm the opener anew.
    hit->meanwhile();
    return std::nullopt;
  }
  bool Fail(int error) {
    error_ = error;
    return false;
  }

  FaultyDriveOpener& owner_;
  int error_ = 0;
};

// Log and unflushed ranges are kept, so a flush can still touch an area written before arming.
void FaultyDriveOpener::Arm(const DriveFault& fault) {
  faults_.clear();
  fired_ = false;
  hitInLog_.reset();
  for (int& c : counts_) c = 0;
  ArmAlso(fault);
}

void FaultyDriveOpener::ArmAlso(const DriveFault& fault) { faults_.push_back({fault, 0, !fault.after}); }

bool FaultyDriveOpener::Touches(const std::optional<DriveCallRecord>& record, const DriveArea& area) const {
  if (!record) return false;
  switch (record->call) {
    case DriveCall::Position:
      // One byte wide, because an empty range at the area's first byte would not overlap: for area
      // 512..1024, 512 < 512 fails but 512 < 513 holds.
      return area.Overlaps({record->offset, record->offset + 1});
    case DriveCall::Read:
    case DriveCall::Write:
    case DriveCall::Discard:
      return area.Overlaps({record->offset, record->offset + record->bytes});
    case DriveCall::Flush:
      for (const DriveArea& written : unflushed_)
        if (area.Overlaps(written)) return true;
      return false;
    default:
      return false;
  }
}

// The first fault in arming order that matches wins, and those behind it do not count that call. A
// fault fires once, as its count moves past nth: with nth 2 on an area, the second touching call
// is hit and the third goes through.
std::optional<DriveFault> FaultyDriveOpener::Hit(DriveCall call, std::optional<DriveCallRecord> record) {
  if (record) log_.push_back(*record);
  const int n = ++counts_[int(call)];
  std::optional<DriveFault> hit;
  for (Armed& armed : faults_) {
    const DriveFault& f = armed.fault;
    if (f.call == call && armed.counting && !hit) {
      const bool counts = !f.area || Touches(record, *f.area);
      if (counts) ++armed.seen;
      if (counts && (f.area ? armed.seen : n) == f.nth) hit = f;
    }
    // The call that starts the count is not counted itself.
    if (f.after && f.after->call == call && Touches(record, f.after->area)) armed.counting = true;
  }
  // Listed after the search and before the call is carried out, so a write that then fails counts
  // as unflushed too.
  if (record && (call == DriveCall::Write || call == DriveCall::Discard))
    unflushed_.push_back({record->offset, record->offset + record->bytes});
  if (hit) {
    fired_ = true;
    if (record) hitInLog_ = log_.size() - 1;
  }
  return hit;
}

std::unique_ptr<Drive> FaultyDriveOpener::Open(const std::string& path, OpenMode mode) {
  if (const auto hit = Hit(mode == OpenMode::Read ? DriveCall::OpenRead : DriveCall::OpenReadWrite)) {
    openError_ = std::strerror(hit->error);
    return nullptr;
  }
  auto inner = inner_.Open(path, mode);
  // Taken over on success as well, so the text of an earlier injected failure does not linger.
  openError_ = inner_.LastOpenError();
  if (!inner) return nullptr;
  return std::make_unique<FaultyDrive>(*this, std::move(inner));
}

}  // namespace quillet::test
