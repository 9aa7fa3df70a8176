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

#include "drive/drive.h"
#include "inspect/dialog_context.h"
#include "tidy/drive_recheck.h"
#include "tidy/tidy_plan.h"

namespace quillet {

struct TidyRunResult {
  bool committed = false;
  // The message of the first failure, with where a move that could not be
  // put back left its data.
  std::optional<std::string> failure;
  TableAfterFailure table = TableAfterFailure::Unchanged;
  // A move onto its own sectors was left part done.
  bool dataDisplaced = false;
  // The failure came while the new table was written.
  bool commitFailed = false;
};

// Runs `plan` on the open drive. `inForce` is the table on the drive as
// read right before. Failures are returned, not shown; on success the new
// table has been written and verified, the drive closed and loaded again.
TidyRunResult ExecuteTidyPlan(DialogContext& ctx, std::unique_ptr<Drive>& drive, const PlanInput& input,
                              const TidyPlan& plan, const TableOnDrive& inForce);

}  // namespace quillet
