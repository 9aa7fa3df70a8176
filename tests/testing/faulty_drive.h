#pragma once
// A drive opener that wraps a real one and makes chosen calls fail (or
// return altered data), watching calls across every handle it opens. Tests
// use it for faults that no real device produces on demand; it also keeps a
// log of the calls, for checking their order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "testing/drive_fault.h"

namespace quillet::test {

struct DriveCallRecord {
  DriveCall call;
  uint64_t offset;  // Position: the target; Read/Write/Discard: where the range began; Flush: the position
  uint32_t bytes;   // Read/Write/Discard
};

class FaultyDriveOpener : public DriveOpener {
 public:
  explicit FaultyDriveOpener(DriveOpener& inner) : inner_(inner) {}

  // Replaces the armed faults and starts counting calls afresh.
  void Arm(const DriveFault& fault);
  // A further fault; one without an area is counted with the same calls as
  // the armed one.
  void ArmAlso(const DriveFault& fault);
  void Disarm() { faults_.clear(); }
  // Makes the geometry query report this sector size instead of the real one.
  void OverrideSectorSize(uint32_t bytesPerSector) { sectorSizeOverride_ = bytesPerSector; }

  int Count(DriveCall call) const { return counts_[int(call)]; }
  const std::vector<DriveCallRecord>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  bool Fired() const { return fired_; }
  // The position in Log() of the last call a fault hit (opens are not logged).
  std::optional<size_t> HitInLog() const { return hitInLog_; }

  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override { return openError_; }
  Result<DriveLock> LockForWriting(const std::vector<std::string>& paths) override {
    return inner_.LockForWriting(paths);
  }

 private:
  friend class FaultyDrive;
  struct Armed {
    DriveFault fault;
    int seen = 0;  // calls it counted so far
    bool counting;
  };
  // Logs the call (when it acts on the drive's bytes), counts it and tells
  // which fault hits it.
  std::optional<DriveFault> Hit(DriveCall call, std::optional<DriveCallRecord> record = std::nullopt);
  bool Touches(const std::optional<DriveCallRecord>& record, const DriveArea& area) const;
  void Flushed() { unflushed_.clear(); }

  DriveOpener& inner_;
  std::vector<Armed> faults_;
  std::optional<uint32_t> sectorSizeOverride_;
  int counts_[9] = {};
  bool fired_ = false;
  std::optional<size_t> hitInLog_;
  std::vector<DriveCallRecord> log_;
  std::vector<DriveArea> unflushed_;  // writes since the last flush
  std::string openError_;
};

}  // namespace quillet::test
