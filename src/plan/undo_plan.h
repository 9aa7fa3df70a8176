#pragma once
// The undo's plan: the saved table matched against the drive as loaded.
// Partitions are matched by unique GUID; each whose saved place differs
// from its current one either keeps its data where it is (the saved place
// already holds the same bytes, as after a tidy with nothing written since)
// or moves back, by way of a stop-over where the two places overlap. The
// moves and the saved table form a plan the tidy's own run carries out. A
// backup GPT the tidy moved to the end of a drive that grew stays there;
// one that stands in front of the last LBA moves there before the undo
// writes its primary, so that firmware finds a valid copy all along.
// Whatever refuses the undo is found here, before any write: saved places
// off the drive or over a GPT area, partitions the saved table lacks,
// unique GUIDs that are not unique.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "gpt/saved_table.h"
#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"

namespace quillet {

// A partition whose saved place differs from its current one.
struct UndoStep {
  int slot;  // in the table on the drive
  uint64_t from;
  uint64_t to;
  uint64_t count;
  bool sameBytes = false;  // no data moves
  std::optional<uint64_t> stopOver;
};

struct UndoPreview {
  // The moves, the saved entries as the new table and the saved header,
  // with the backup at the last LBA where it stands there or moves there
  // first (run.MovesBackup()).
  TidyPreview run;
  std::vector<UndoStep> steps;
  // Why the undo is refused: kUndoRefused with a line for each reason, or
  // the failure of a read the plan needed.
  std::optional<Failure> refused;
  // Anything at all differs from the saved table.
  bool changesDrive = false;
  // Where the saved table had its backup GPT, when the backup stays at the
  // drive's last LBA instead (the tidy moved it there); 0 otherwise.
  uint64_t savedBackupLba = 0;
};

// Whether the `count` sectors at `a` and at `b` hold the same bytes, as the
// caller found them on the drive; a read that failed is a failure.
using SameBytesAnswer = std::function<Result<bool>(uint64_t a, uint64_t b, uint64_t count)>;

// Works out the undo of `state`'s drive to `saved`, asking `sameBytes` about
// each partition whose place differs. A failed read ends the plan there:
// `refused` is the read's failure, and the undo stops with it.
[[nodiscard]] std::unique_ptr<UndoPreview> PlanUndo(const DriveState& state, const SavedTable& saved,
                                                    const SameBytesAnswer& sameBytes);

// Whether two previews make the same moves (the run checks its own against
// the one confirmed).
[[nodiscard]] bool SameUndoSteps(const UndoPreview& a, const UndoPreview& b);

}  // namespace quillet
