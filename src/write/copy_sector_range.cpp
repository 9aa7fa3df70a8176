#include "write/copy_sector_range.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.h"
#include "drive/read_queue.h"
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

// The run's transfer buffers in the order a copy fills them; in the
// verification pass, neighbours form the source and destination of a pair.
using Ring = std::array<uint8_t*, 4>;
Ring RingOf(const TransferBuffers& b) { return {b.ring[0].get(), b.ring[1].get(), b.ring[2].get(), b.ring[3].get()}; }

class SectorCopy {
 public:
  SectorCopy(CopyUnits units, TransferBuffers& buffers, Drive& drive, ProgressCounter* progress,
             const ChunkReference* reference = nullptr)
      : drive_(drive),
        units_(units),
        buffers_(buffers),
        ring_(RingOf(buffers)),
        progress_(progress),
        reference_(reference) {}

  bool ReadChunk(uint64_t lba, uint32_t bytes, uint8_t* into) {
    return ReadDone(drive_.ReadAtOffset(lba * units_.sectorSize, into, bytes));
  }

  bool WriteChunk(uint64_t lba, uint32_t bytes, const uint8_t* from) {
    if (!drive_.Position(lba * units_.sectorSize)) return DriveFailed(FailureCode::WriteFailed, text::kSeekWriteFailed);
    if (!drive_.Write(from, bytes)) return FailWrite();
    return true;
  }

  // A write counts as done only once it is on the medium.
  bool FlushChunk() {
    if (!drive_.Flush()) return FailWrite();
    return true;
  }

  bool CompareChunk(const uint8_t* a, const uint8_t* b, uint32_t bytes) {
    return std::memcmp(a, b, bytes) == 0 || VerifyFailed();
  }

  // Chunk `chunk` as the copy pass read it from the source: its checksum
  // taken, or checked before it is written anywhere.
  bool AsReadAtTheStart(uint64_t chunk, const StrongChecksum& sum) {
    if (!reference_) return true;
    if (reference_->take) {
      reference_->sums.Take(sum);
      return true;
    }
    return reference_->sums.Holds(chunk, sum) || Changed();
  }

  // Chunk `chunk` at the destination, against the source's read back and,
  // with a reference, against what the move read at the start. When a hop
  // from a stop-over finds the destination right and the stop-over not, the
  // stop-over was written after its chunk was copied.
  bool Landed(uint64_t chunk, const uint8_t* source, const uint8_t* destination, const StrongChecksum& sum,
              uint32_t bytes) {
    const bool same = std::memcmp(source, destination, bytes) == 0;
    if (!reference_) return same || VerifyFailed();
    const bool asRead = reference_->sums.Holds(chunk, sum);
    if (same && asRead) return true;
    if (same || (asRead && !reference_->take)) return Changed();
    return VerifyFailed();
  }

  // A read of the source or of the destination; both passes position before
  // they read, so both failures read alike.
  bool ReadDone(ReadOutcome outcome) {
    switch (outcome) {
      case ReadOutcome::Done:
        return true;
      case ReadOutcome::PositionFailed:
        return DriveFailed(FailureCode::ReadFailed, text::kSeekReadFailed);
      case ReadOutcome::ReadFailed:
        break;
    }
    return DriveFailed(FailureCode::ReadFailed, text::kReadPartitionFailed);
  }

  void Advance(uint32_t sectors) {
    if (progress_) progress_->Advance(sectors);
  }

  // Copy pass, then verification pass, each from the first sector to the
  // last, with reads queued ahead into the ring of buffers.
  bool TwoPasses(uint64_t source, uint64_t destination, uint32_t count) {
    ReadRun run(buffers_.readQueue, drive_);
    return CopyPass(source, destination, count) && VerifyPass(source, destination, count);
  }

  // Each chunk read, the next ones read meanwhile, checked against `sums`.
  bool CheckPass(uint64_t first, uint32_t count, const ChunkChecksums& sums) {
    ReadRun run(buffers_.readQueue, drive_);
    return EachChunkRead(first, first, count, true,
                         [&](uint64_t n, const Chunk&, const uint8_t*, const StrongChecksum& sum) {
                           return sums.Holds(n, sum) || Changed();
                         });
  }

  // The next chunks are read while one is written; writes go in order.
  bool CopyPass(uint64_t source, uint64_t destination, uint32_t count) {
    return EachChunkRead(source, destination, count, reference_ != nullptr,
                         [&](uint64_t n, const Chunk& c, const uint8_t* data, const StrongChecksum& sum) {
                           return !StopsHere() && AsReadAtTheStart(n, sum) &&
                                  WriteChunk(c.destination, c.sectors * units_.sectorSize, data);
                         });
  }

  // Reads the chunks of a run from its source in order, the next ones read
  // into the ring meanwhile, and hands each to `use` with its number and its
  // bytes, and their checksum when `summed` (taken by the thread that read
  // them). A read that failed ahead stops the pass before its next use.
  template <class Use>
  bool EachChunkRead(uint64_t source, uint64_t destination, uint32_t count, bool summed, Use use) {
    ReadQueue& queue = buffers_.readQueue;
    const Ring& ring = ring_;
    ChunkWalk reads(source, destination, count, units_.chunkSectors, false);
    uint64_t queued = 0;
    auto queueReads = [&](uint64_t used) {
      Chunk r;
      for (; queued - used < ring.size() && reads.Next(r); ++queued) {
        const size_t slot = queued % ring.size();
        queue.Push(r.source * units_.sectorSize, ring[slot], r.sectors * units_.sectorSize,
                   summed ? &ringSums_[slot] : nullptr);
      }
    };
    queueReads(0);
    Chunk c;
    uint64_t used = 0;
    for (ChunkWalk walk(source, destination, count, units_.chunkSectors, false); walk.Next(c);) {
      if (!ReadDone(queue.Pop()) || !ReadDone(queue.FailedAhead())) return false;
      if (!use(used, c, ring[used % ring.size()], ringSums_[used % ring.size()])) return false;
      Advance(c.sectors);
      queueReads(++used);
    }
    return true;
  }

  // The source and destination chunks of a pair are read at once, and the
  // next pair while one pair is compared.
  bool VerifyPass(uint64_t source, uint64_t destination, uint32_t count) {
    ReadQueue& queue = buffers_.readQueue;
    const Ring& ring = ring_;
    const uint64_t pairs = ring.size() / 2;
    ChunkWalk reads(source, destination, count, units_.chunkSectors, false);
    uint64_t queued = 0;
    auto queueReads = [&](uint64_t compared) {
      Chunk r;
      for (; queued - compared < pairs && reads.Next(r); ++queued) {
        const size_t first = queued % pairs * 2;
        queue.Push(r.source * units_.sectorSize, ring[first], r.sectors * units_.sectorSize);
        queue.Push(r.destination * units_.sectorSize, ring[first + 1], r.sectors * units_.sectorSize,
                   reference_ ? &ringSums_[first + 1] : nullptr);
      }
    };
    queueReads(0);
    Chunk c;
    uint64_t compared = 0;
    for (ChunkWalk walk(source, destination, count, units_.chunkSectors, false); walk.Next(c);) {
      const size_t first = compared % pairs * 2;
      if (StopsHere()) return false;
      if (!ReadDone(queue.Pop()) || !ReadDone(queue.Pop()) ||
          !Landed(compared, ring[first], ring[first + 1], ringSums_[first + 1], c.sectors * units_.sectorSize))
        return false;
      Advance(c.sectors);
      queueReads(++compared);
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
    const uint32_t chunkSectors = uint32_t(std::min<uint64_t>(units_.chunkSectors, shift));
    Chunk c;
    for (ChunkWalk walk(source, destination, count, chunkSectors, destination > source); walk.Next(c);) {
      const uint32_t bytes = c.sectors * units_.sectorSize;
      // The source is read twice before it is written over: once the chunk
      // has moved, nothing is left to check a bad read against.
      uint8_t* const read = ring_[0];
      uint8_t* const check = ring_[1];
      if (!ReadChunk(c.source, bytes, read) || !ReadChunk(c.source, bytes, check) ||
          !CompareChunk(read, check, bytes) || !WriteChunk(c.destination, bytes, read) || !FlushChunk())
        return false;
      Advance(c.sectors);
      if (!ReadChunk(c.destination, bytes, check) || !CompareChunk(read, check, bytes)) return false;
      verified += c.sectors;
      Advance(c.sectors);
    }
    return true;
  }

 private:
  // A copy clear of its source may stop between chunks when the run allows
  // it: the source is whole, and no table names the destination.
  bool StopsHere() {
    if (!progress_ || !progress_->StopHere()) return false;
    failure_ = Failure::Plain(FailureCode::Refused, text::kTidyStopped);
    return true;
  }
  bool FailWrite() { return DriveFailed(FailureCode::WriteFailed, text::kWritePartitionFailed); }
  bool VerifyFailed() {
    failure_ = Failure::Plain(FailureCode::VerifyFailed, text::kVerifyFailed);
    return false;
  }
  bool Changed() {
    failure_ = Failure::Plain(FailureCode::DataChanged, text::kMovedDataChanged);
    return false;
  }

  // A call on the drive failed: `message`, with the drive's reason.
  bool DriveFailed(FailureCode code, const char* message) {
    failure_ = DriveFailure(drive_, code, message);
    return false;
  }

 public:
  Status Outcome(bool ok) const { return ok ? Status() : Status(failure_); }

 private:
  Drive& drive_;
  const CopyUnits units_;
  TransferBuffers& buffers_;
  const Ring ring_;
  ProgressCounter* progress_;
  const ChunkReference* reference_;
  // The checksums of what the ring's buffers hold, where the reads took them.
  std::array<StrongChecksum, std::tuple_size_v<Ring>> ringSums_{};
  Failure failure_;
};

}  // namespace

Status CopySectorRange(CopyUnits units, TransferBuffers& buffers, Drive& drive, uint64_t source, uint64_t destination,
                       uint32_t count, ProgressCounter* progress, uint32_t* verified, const ChunkReference* reference) {
  uint32_t overlapVerified = 0;
  if (verified) *verified = 0;
  if (count == 0) return {};
  SectorCopy copy(units, buffers, drive, progress, reference);
  if (!RunsOverlap(source, destination, count)) return copy.Outcome(copy.TwoPasses(source, destination, count));
  const bool ok = copy.Overlapping(source, destination, count, overlapVerified);
  if (verified) *verified = overlapVerified;
  return copy.Outcome(ok);
}

Status CheckSectorRange(CopyUnits units, TransferBuffers& buffers, Drive& drive, uint64_t first, uint32_t count,
                        const ChunkChecksums& sums, ProgressCounter* progress) {
  SectorCopy check(units, buffers, drive, progress);
  return check.Outcome(check.CheckPass(first, count, sums));
}

}  // namespace quillet
