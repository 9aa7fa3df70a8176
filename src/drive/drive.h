#pragma once
// The operations on a drive that everything else relies on: one open handle
// (geometry, length, positioning, reading, writing, flushing, the system's
// error text) and an opener that turns a device path into a handle and locks
// it against other writers. A handle is closed by destroying it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/drive_lock.h"

namespace quillet {

// How a positioned read ended: it fails at the positioning or at the transfer.
enum class ReadOutcome { Done, PositionFailed, ReadFailed };

struct DiskGeometry {
  uint32_t bytesPerSector = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;

  [[nodiscard]] virtual bool QueryGeometry(DiskGeometry& geometry) = 0;
  [[nodiscard]] virtual bool QueryLength(int64_t& lengthBytes) = 0;
  // Absolute byte offset from the start of the drive.
  [[nodiscard]] virtual bool Position(uint64_t byteOffset) = 0;
  // Transfers exactly `bytes` at the current position and moves it on; a
  // short transfer counts as a failure.
  [[nodiscard]] virtual bool Read(void* buffer, uint32_t bytes) = 0;
  [[nodiscard]] virtual bool Write(const void* buffer, uint32_t bytes) = 0;
  // Makes every write so far durable on the device (drive cache included).
  [[nodiscard]] virtual bool Flush() = 0;
  // The system's text for the error of the last failed call; empty when none.
  virtual std::string ErrorText() const = 0;
  // Positions, then reads.
  [[nodiscard]] virtual ReadOutcome ReadAtOffset(uint64_t byteOffset, void* buffer, uint32_t bytes) {
    if (!Position(byteOffset)) return ReadOutcome::PositionFailed;
    return Read(buffer, bytes) ? ReadOutcome::Done : ReadOutcome::ReadFailed;
  }
  // Whether ReadAtOffset may run on other threads while this handle serves
  // the caller's calls: it then leaves the position alone, and only a failed
  // read sets the error text.
  [[nodiscard]] virtual bool ReadsAlongside() const { return false; }
  // Asks the kernel to read the partition table again (block devices only).
  // A refusal is no error: the change then takes effect at the next start.
  [[nodiscard]] virtual bool RereadPartitionTable() { return false; }
};

// The failure of a call on `drive` that just returned false: `message`, with
// the system's reason the drive gives.
[[nodiscard]] inline Failure DriveFailure(const Drive& drive, FailureCode code, const char* message) {
  return Failure::Because(code, message, drive.ErrorText());
}

enum class OpenMode { Read, ReadWrite };

class DriveOpener {
 public:
  virtual ~DriveOpener() = default;
  // nullptr when the path does not open.
  [[nodiscard]] virtual std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) = 0;
  // The system's text for why the last Open failed (for example "Device or
  // resource busy"); empty after an Open that succeeded or when unknown. An
  // empty path names no drive and leaves it as it was.
  virtual std::string LastOpenError() const { return {}; }
  // Locks a drive against other writers before it is written: `paths` are
  // every name of its bytes (the drive, a loop device's backing file, the
  // loop devices bound to it). A drive no other program can reach (one in
  // memory) needs no lock: by default nothing is locked.
  [[nodiscard]] virtual Result<DriveLock> LockForWriting(const std::vector<std::string>& /*paths*/) {
    return DriveLock();
  }
};

}  // namespace quillet
