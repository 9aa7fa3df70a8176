#pragma once
// What the fault-injecting opener is armed with: which call fails (or
// returns altered data), told by what it touches on the drive, e.g. "the
// write that covers the primary header" or "the second read of the backup
// entry array", so that a test does not hang on how a run splits its work
// into calls.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillet::test {

enum class DriveCall { OpenRead, OpenReadWrite, Geometry, Length, Position, Read, Write, Flush, Discard };

// Bytes [begin, end) of the drive.
struct DriveArea {
  uint64_t begin = 0;
  uint64_t end = 0;

  // Sectors firstLba..lastLba, both included.
  static DriveArea Sectors(uint64_t firstLba, uint64_t lastLba, uint32_t sectorSize = 512) {
    return {firstLba * sectorSize, (lastLba + 1) * sectorSize};
  }
  // Every byte of any drive.
  static DriveArea Whole() { return {0, UINT64_MAX}; }
  bool Overlaps(const DriveArea& other) const { return begin < other.end && other.begin < end; }
};

// A call of one kind that touches an area: a positioning into it, a read or
// write that overlaps it, a flush that makes a write into it durable (one
// since the flush before). Opening, geometry and length touch no area.
struct CallOn {
  DriveCall call;
  DriveArea area;
};

struct DriveFault {
  enum class Kind {
    Fail,     // the call returns false with `error`
    Corrupt,  // a read succeeds but the last byte it returns is flipped
    Partial,  // a write puts only its first half on the drive, then fails
    Signal,   // the process gets signal `error`, then the call goes through
    // Another program acts on the drive (`meanwhile`, e.g. a write into free
    // sectors), then the call goes through: a read, a write or a flush.
    Meanwhile,
  };
  DriveCall call = DriveCall::Read;
  // 1-based. Without `area`: the nth call of that kind since the opener was
  // last armed (for sweeps over every call of a run). With it: the nth call
  // of that kind that touches the area, counted from when this fault was
  // armed, or from `after`.
  int nth = 1;
  Kind kind = Kind::Fail;
  int error = EIO;
  std::optional<DriveArea> area = std::nullopt;
  // Calls count only once a call like this has been made.
  std::optional<CallOn> after = std::nullopt;
  std::function<void()> meanwhile = nullptr;

  // The nth call of a kind that touches `area`.
  static DriveFault On(DriveCall call, DriveArea area, int nth = 1) { return {call, nth, Kind::Fail, EIO, area, {}}; }
  DriveFault As(Kind k) const {
    DriveFault f = *this;
    f.kind = k;
    return f;
  }
  // Kind::Meanwhile with what the other program does.
  DriveFault Meanwhile(std::function<void()> act) const {
    DriveFault f = *this;
    f.kind = Kind::Meanwhile;
    f.meanwhile = std::move(act);
    return f;
  }
  DriveFault After(DriveCall c, DriveArea a) const {
    DriveFault f = *this;
    f.after = CallOn{c, a};
    return f;
  }
};

}  // namespace quillet::test
