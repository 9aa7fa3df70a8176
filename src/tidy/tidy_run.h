#pragma once
// The writing half of a tidy. Every table the drive holds at any moment
// names intact data: a backup GPT that moves to the last LBA is moved first,
// as a step of its own; a move onto its own sectors goes by way of a
// stop-over in free space, with a table naming the stop-over committed in
// between; other moves copy into free space; the new table comes last,
// once every move is verified and flushed. A stop the front end asks for
// is taken only where the table on the drive places every partition on
// intact data and a second run finishes the job: before each chunk of a copy
// no table names, before each hop and before each table write, but never
// from a hop onto a partition's own sectors to the table that names it
// there. Right before each table write
// both copies on the drive are read again: when another program changed
// them, the run writes nothing more.
#include <memory>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"
#include "tidy/table_after_failure.h"
#include "write/drive_recheck.h"
#include "write/progress.h"
#include "write/transfer_buffers.h"

namespace quillet {

struct TidyRunResult {
  bool committed = false;
  // The first failure; when another program changed the table, with a line
  // for each partition the run had begun to move. When committed: a step
  // after the new table took over that failed, if any.
  std::optional<Failure> failure;
  TableAfterFailure table = TableAfterFailure::Unchanged;
  // The failure came while a table was written.
  bool tableWriteFailed = false;
  // The front end asked the run to stop, and it did at a safe point: `table`
  // rules, it places every partition on intact data, and nothing more was
  // written after the data written so far was flushed.
  bool stopped = false;
};

// Runs the plan of `preview` on the open drive, moving the data through
// `buffers`. `inForce` is the primary GPT on the drive as read right
// before; `newEntries` the entry array of the table the run ends with. On
// success the new table has been written, read back and flushed; the drive
// stays open for the caller's last step.
[[nodiscard]] TidyRunResult ExecuteTidyPlan(DriveState& state, std::unique_ptr<Drive>& drive, TransferBuffers& buffers,
                                            TidyProgress& progress, const TidyPreview& preview, const GptCopy& inForce,
                                            const uint8_t* newEntries);

}  // namespace quillet
