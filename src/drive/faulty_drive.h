#pragma once
// A drive opener that wraps a real one and makes one chosen call fail (or
// return altered data), counting calls across every handle it opens. Tests
// use it for faults that no real device produces on demand; it also keeps a
// log of the calls, for checking their order.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/drive.h"

namespace quillet {

enum class DriveCall { OpenRead, OpenReadWrite, Geometry, Length, Position, Read, Write, Flush };

struct DriveFault {
  enum class Kind {
    Fail,     // the call returns false with `error`
    Corrupt,  // a read succeeds but the last byte it returns is flipped
    Partial,  // a write puts only its first half on the drive, then fails
    Signal,   // the process gets signal `error`, then the call goes through
  };
  DriveCall call = DriveCall::Read;
  int nth = 1;  // 1-based: the nth call of that kind since the fault was armed
  Kind kind = Kind::Fail;
  int error = EIO;
};

struct DriveCallRecord {
  DriveCall call;
  uint64_t offset;  // Position: the target; Read/Write: where the transfer began; Flush: the position
  uint32_t bytes;   // Read/Write
};

class FaultyDriveOpener : public DriveOpener {
 public:
  explicit FaultyDriveOpener(DriveOpener& inner) : inner_(inner) {}

  void Arm(const DriveFault& fault);
  // A further fault, counted with the same calls as the armed one.
  void ArmAlso(const DriveFault& fault);
  void Disarm() { faults_.clear(); }
  // Makes the geometry query report this sector size instead of the real one.
  void OverrideSectorSize(uint32_t bytesPerSector) { sectorSizeOverride_ = bytesPerSector; }

  int Count(DriveCall call) const { return counts_[int(call)]; }
  const std::vector<DriveCallRecord>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  bool Fired() const { return fired_; }

  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override { return openError_; }

 private:
  friend class FaultyDrive;
  // Counts the call and tells whether the armed fault hits it.
  std::optional<DriveFault> Hit(DriveCall call);

  DriveOpener& inner_;
  std::vector<DriveFault> faults_;
  std::optional<uint32_t> sectorSizeOverride_;
  int counts_[8] = {};
  bool fired_ = false;
  std::vector<DriveCallRecord> log_;
  std::string openError_;
};

}  // namespace quillet
