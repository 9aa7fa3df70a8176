#pragma once
// A drive opener that wraps a real one and keeps a copy of every write that
// passes through it (where it landed and the bytes written; a range given
// back as zeros), across every handle it opens. Replaying a prefix of that log onto a copy of the drive as
// it was shows what a power cut at any point of a run would leave behind.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"

namespace quillet::test {

struct RecordedWrite {
  uint64_t offset;  // byte offset on the drive where the write began
  std::vector<uint8_t> data;
  bool givenBack = false;  // a range discarded, which reads as these zeros
};

class RecordingDriveOpener : public DriveOpener {
 public:
  explicit RecordingDriveOpener(DriveOpener& inner) : inner_(inner) {}

  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override { return inner_.LastOpenError(); }
  Result<DriveLock> LockForWriting(const std::vector<std::string>& paths) override {
    return inner_.LockForWriting(paths);
  }

  const std::vector<RecordedWrite>& Writes() const { return writes_; }
  // Index into Writes() of the first write after each flush, in order.
  const std::vector<size_t>& FlushPoints() const { return flushes_; }
  void Clear() {
    writes_.clear();
    flushes_.clear();
  }

 private:
  friend class RecordingDrive;
  DriveOpener& inner_;
  std::vector<RecordedWrite> writes_;
  std::vector<size_t> flushes_;
};

}  // namespace quillet::test
