#pragma once
#include <cstdint>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "plan/tidy_plan.h"
#include "write/chunk_checksums.h"
#include "write/progress.h"
#include "write/transfer_buffers.h"

namespace quillet {

// What a copy needs to know of its drive.
struct CopyUnits {
  uint32_t sectorSize = 0;
  uint32_t chunkSectors = 0;  // sectors in one transfer: 2 MiB, or fewer
};
[[nodiscard]] inline CopyUnits CopyUnitsOf(const DriveState& s) { return {s.sectorSize, s.copyChunkSectors}; }

// What a copy clear of its source does with the checksums of its chunks:
// takes them from what its copy pass reads of the source (the first hop of a
// move), or checks each chunk read against them before writing it (a hop
// from a stop-over). Either way the verification then checks every chunk at
// the destination against them besides comparing it with the source: what
// lands there is what the move read at the start. A chunk found otherwise
// fails with FailureCode::DataChanged.
struct ChunkReference {
  ChunkChecksums& sums;
  bool take;
};

// Copies `count` sectors from `source` to `destination` on the open drive in
// chunks of up to 2 MiB and verifies them by reading both places back. Runs
// that overlap are copied from the far end first and each chunk is verified
// right after it is written, against what was read from the source, in
// chunks no longer than the distance between the runs, each flushed before
// the next is written. Progress counts each sector twice: copied and
// verified. `units` gives the sector size and the chunk; the run's
// buffers and the queue that reads ahead into them: for runs clear
// of each other the next chunks are read while one is written, and the
// source and destination of a chunk are read at once while the chunk before
// is compared. A read that failed ahead stops the copy before its next write.
//
// `verified`, when given, receives how many sectors of an overlapping run
// were verified at their destination (and may be gone from their source),
// counted from the end the copy began at: from the start of the run when the
// destination lies below the source, from its end when it lies above. For a
// run clear of its source it is 0 on failure: the source is whole.
//
// `reference`, when given, applies to a run clear of its source.
Status CopySectorRange(CopyUnits units, TransferBuffers& buffers, Drive& drive, uint64_t source, uint64_t destination,
                       uint32_t count, ProgressCounter* progress = nullptr, uint32_t* verified = nullptr,
                       const ChunkReference* reference = nullptr);

// Reads `count` sectors from `first` in the copy's chunks, reading ahead,
// and checks each against `sums`: FailureCode::DataChanged at the first that
// differs. Progress counts each sector once.
Status CheckSectorRange(CopyUnits units, TransferBuffers& buffers, Drive& drive, uint64_t first, uint32_t count,
                        const ChunkChecksums& sums, ProgressCounter* progress = nullptr);

}  // namespace quillet
