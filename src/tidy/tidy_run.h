#pragma once
// The writing half of a tidy: the planned moves, each verified, the data
// flushed, then the new GPT. A move onto its own sectors goes by way of a
// stop-over in free space, with a table naming the stop-over committed in
// between, so that every table the drive holds at any moment describes
// intact data. Where no stop-over fits, the move is made in place, after
// every other move, and copied back if anything fails before the new
// primary table is on the drive.
#include <memory>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "tidy/drive_recheck.h"
#include "tidy/progress.h"
#include "tidy/tidy_preview.h"

namespace quillet {

struct TidyRunResult {
  bool committed = false;
  // The first failure, with where a move that could not be put back left
  // its data as further lines. When committed: a step after the new table
  // took over that failed, if any.
  std::optional<Failure> failure;
  TableAfterFailure table = TableAfterFailure::Unchanged;
  // A move onto its own sectors was left part done.
  bool dataDisplaced = false;
  // The failure came while the new table was written.
  bool commitFailed = false;
};

// Runs the plan of `preview` on the open drive. `inForce` is the table on the
// drive as read right before. On success the new table has been written and
// verified, and the drive closed.
[[nodiscard]] TidyRunResult ExecuteTidyPlan(DriveState& state, std::unique_ptr<Drive>& drive, TidyProgress& progress,
                                            const TidyPreview& preview, const TableOnDrive& inForce);

}  // namespace quillet
