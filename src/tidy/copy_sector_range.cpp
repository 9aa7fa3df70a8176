#include "tidy/copy_sector_range.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "res/messages.h"

namespace quillet {
namespace {

struct Chunk {
  uint64_t source;
  uint64_t destination;
  uint32_t sectors;
};

// The chunks of a run in the order they are to be copied: from the start, or
// from the end when the destination overlaps the run above the source (so
// that no source sector is overwritten before it has been read). Every chunk
// but the last in order holds `chunkSectors`.
class ChunkWalk {
 public:
  ChunkWalk(uint64_t source, uint64_t destination, uint32_t count, uint32_t chunkSectors, bool fromEnd)
      : source_(source), destination_(destination), remaining_(count), chunk_(chunkSectors), fromEnd_(fromEnd) {}

  bool Next(Chunk& c) {
    if (remaining_ == 0) return false;
    const uint32_t sectors = std::min(remaining_, chunk_);
    const uint64_t offset = fromEnd_ ? remaining_ - sectors : done_;
    c = {source_ + offset, destination_ + offset, sectors};
    remaining_ -= sectors;
    done_ += sectors;
    return true;
  }

 private:
  uint64_t source_, destination_;
  uint32_t remaining_;
  uint32_t chunk_;
  bool fromEnd_;
  uint64_t done_ = 0;
};

class SectorCopy {
 public:
  SectorCopy(const DriveState& state, Drive& drive, ProgressCounter* progress)
      : drive_(drive), s_(state), progress_(progress) {}

  bool ReadChunk(uint64_t lba, uint32_t bytes, uint8_t* into, const char* seekMessage) {
    if (!drive_.Position(lba * s_.sectorSize)) return DriveFailed(FailureCode::ReadFailed, seekMessage);
    if (!drive_.Read(into, bytes)) return DriveFailed(FailureCode::ReadFailed, text::kReadPartitionFailed);
    return true;
  }

  bool WriteChunk(uint64_t lba, uint32_t bytes) {
    if (!drive_.Position(lba * s_.sectorSize)) return DriveFailed(FailureCode::WriteFailed, text::kSeekWriteFailed);
    if (!drive_.Write(s_.copyBuffer.get(), bytes)) return FailWrite();
    return true;
  }

  // A write counts as done only once it is on the medium.
  bool FlushChunk() {
    if (!drive_.Flush()) return FailWrite();
    return true;
  }

  bool CompareChunk(uint32_t bytes) {
    if (std::memcmp(s_.copyBuffer.get(), s_.verifyBuffer.get(), bytes) != 0) {
      failure_ = Failure{FailureCode::VerifyFailed, text::kVerifyFailed, {}, {}};
      return false;
    }
    return true;
  }

  void Advance(uint32_t sectors) {
    if (progress_) progress_->Advance(sectors);
  }

  // Copy pass, then verification pass, each from the first sector to the last.
  bool TwoPasses(uint64_t source, uint64_t destination, uint32_t count) {
    Chunk c;
    for (ChunkWalk walk(source, destination, count, s_.copyChunkSectors, false); walk.Next(c);) {
      const uint32_t bytes = c.sectors * s_.sectorSize;
      if (!ReadChunk(c.source, bytes, s_.copyBuffer.get(), text::kSeekReadFailed) || !WriteChunk(c.destination, bytes))
        return false;
      Advance(c.sectors);
    }
    for (ChunkWalk walk(source, destination, count, s_.copyChunkSectors, false); walk.Next(c);) {
      const uint32_t bytes = c.sectors * s_.sectorSize;
      if (!ReadChunk(c.source, bytes, s_.copyBuffer.get(), text::kSeekReadFailed) ||
          !ReadChunk(c.destination, bytes, s_.verifyBuffer.get(), text::kSeekReadFailed) || !CompareChunk(bytes))
        return false;
      Advance(c.sectors);
    }
    return true;
  }

  // Overlapping runs: after the copy the source no longer holds all of its
  // data, so each chunk is read back as soon as it is written and compared
  // with what was read from the source. No chunk is longer than the shift
  // and each is flushed before the next is written, so a write only ever
  // lands on source sectors whose data is already on the medium at its
  // destination: wherever power fails, every sector is still whole at its
  // old place or at its new one.
  bool Overlapping(uint64_t source, uint64_t destination, uint32_t count, uint32_t& verified) {
    const uint64_t shift = destination > source ? destination - source : source - destination;
    const uint32_t chunkSectors = uint32_t(std::min<uint64_t>(s_.copyChunkSectors, shift));
    Chunk c;
    for (ChunkWalk walk(source, destination, count, chunkSectors, destination > source); walk.Next(c);) {
      const uint32_t bytes = c.sectors * s_.sectorSize;
      // The source is read twice before it is written over: once the chunk
      // has moved, nothing is left to check a bad read against.
      if (!ReadChunk(c.source, bytes, s_.copyBuffer.get(), text::kSeekReadFailed) ||
          !ReadChunk(c.source, bytes, s_.verifyBuffer.get(), text::kSeekReadFailed) || !CompareChunk(bytes) ||
          !WriteChunk(c.destination, bytes) || !FlushChunk())
        return false;
      Advance(c.sectors);
      if (!ReadChunk(c.destination, bytes, s_.verifyBuffer.get(), text::kSeekReadFailed) || !CompareChunk(bytes))
        return false;
      verified += c.sectors;
      Advance(c.sectors);
    }
    return true;
  }

 private:
  bool FailWrite() { return DriveFailed(FailureCode::WriteFailed, text::kWritePartitionFailed); }

  // A call on the drive failed: `message`, with the drive's reason.
  bool DriveFailed(FailureCode code, const char* message) {
    failure_ = DriveFailure(drive_, code, message);
    return false;
  }

 public:
  Status Outcome(bool ok) const { return ok ? Status() : Status(failure_); }

 private:
  Drive& drive_;
  const DriveState& s_;
  ProgressCounter* progress_;
  Failure failure_;
};

}  // namespace

Status CopySectorRange(const DriveState& state, Drive& drive, uint64_t source, uint64_t destination, uint32_t count,
                       ProgressCounter* progress, uint32_t* verified) {
  uint32_t overlapVerified = 0;
  if (verified) *verified = 0;
  if (count == 0) return {};
  SectorCopy copy(state, drive, progress);
  if (!RunsOverlap(source, destination, count)) return copy.Outcome(copy.TwoPasses(source, destination, count));
  const bool ok = copy.Overlapping(source, destination, count, overlapVerified);
  if (verified) *verified = overlapVerified;
  return copy.Outcome(ok);
}

bool RunsOverlap(uint64_t source, uint64_t destination, uint32_t count) {
  return source != destination && source < destination + count && destination < source + count;
}

}  // namespace quillet
