#pragma once
// The operations on a drive that everything else relies on: one open handle
// (geometry, length, positioning, reading, writing, flushing, the system's
// error text) and an opener that turns a device path into a handle and locks
// it against other writers. A handle is closed by destroying it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/drive_lock.h"

namespace quillet {

// How a positioned read ended: it fails at the positioning or at the transfer.
enum class ReadOutcome { Done, PositionFailed, ReadFailed };

// How giving back the storage of a range ended.
enum class DiscardOutcome { Done, Unsupported, Failed };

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
  // The image format the drive's bytes are kept in, as QEMU names it
  // ("qcow2", "vmdk", ...); empty for a block device or a raw image file.
  [[nodiscard]] virtual std::string FormatName() const { return {}; }
  // Gives the storage under [byteOffset, byteOffset + bytes) back to the file
  // or image that holds the drive: the range reads as zeros afterwards.
  // Unsupported for a drive that keeps its bytes on a device of its own:
  // the caller then leaves the range as it is.
  [[nodiscard]] virtual DiscardOutcome Discard(uint64_t /*byteOffset*/, uint64_t /*bytes*/) {
    return DiscardOutcome::Unsupported;
  }
  // Whether Discard gives storage back: the drive's bytes are kept in a file
  // or an image (one QEMU serves is), not on a device of their own.
  [[nodiscard]] virtual bool GivesStorageBack() const { return !FormatName().empty(); }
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

class DriveOpener;
// Why the last Open of `opener` failed: the opener's own failure where it
// has one, else `message` with the system's text.
[[nodiscard]] Failure OpenFailure(const DriveOpener& opener, const char* message);

class DriveOpener {
 public:
  virtual ~DriveOpener() = default;
  // nullptr when the path does not open.
  [[nodiscard]] virtual std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) = 0;
  // The system's text for why the last Open failed (for example "Device or
  // resource busy"); empty after an Open that succeeded or when unknown. An
  // empty path names no drive and leaves it as it was.
  virtual std::string LastOpenError() const { return {}; }
  // A failure of the opener's own for the last Open that failed, told in
  // place of the caller's "does not open" (an image format it cannot
  // write, a tool to install); nothing when the system's text says it.
  [[nodiscard]] virtual std::optional<Failure> LastOpenFailure() const { return std::nullopt; }
  // Locks a drive against other writers before it is written: `paths` are
  // every name of its bytes (the drive, a loop device's backing file, the
  // loop devices bound to it). A drive no other program can reach (one in
  // memory) needs no lock: by default nothing is locked. An opener whose
  // drives another program could open meanwhile (a virtual machine) also
  // fences them off against it, or leaves that to the drive it opens.
  [[nodiscard]] virtual Result<DriveLock> LockForWriting(const std::vector<std::string>& /*paths*/) {
    return DriveLock();
  }
};

inline Failure OpenFailure(const DriveOpener& opener, const char* message) {
  if (std::optional<Failure> own = opener.LastOpenFailure()) return *own;
  return Failure::Because(FailureCode::OpenFailed, message, opener.LastOpenError());
}

}  // namespace quillet
