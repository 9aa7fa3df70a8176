#pragma once
// How a run a front end asked for ended: the tidy's, the undo's and the
// rebuild's one outcome, which the front ends show and nothing in the core
// does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "platform/held_signals.h"
#include "tidy/table_after_failure.h"

namespace quillet {

enum class TidyEnd {
  NotLoaded,   // no drive loaded
  NotOffered,  // the drive shown offers no tidy
  MarginInvalid,
  Cancelled,     // the user did not confirm
  DriveChanged,  // the drive is not what was loaded; nothing written; load it again
  NothingMoved,
  Failed,
  // The user asked the run to stop, and it stopped where the table on the
  // drive (`table`) places every partition on intact data; running the
  // command again finishes the job.
  Stopped,
  // The new table is on the drive; load it again to show it, and restart
  // the computer before using the drive. A `failure` with it is a step
  // after the new table took over that did not succeed.
  Done,
};

struct [[nodiscard]] TidyOutcome {
  TidyEnd end = TidyEnd::NotLoaded;
  std::optional<Failure> failure;  // DriveChanged, Failed, and a Done with a step left undone
  // Failed and Stopped: what the table on the drive says now.
  TableAfterFailure table = TableAfterFailure::Unchanged;
  // Failed and Stopped: the loaded table no longer describes the drive, so the tidy is
  // no longer offered on it.
  bool withdrawn = false;
  // The primary GPT was rebuilt from the backup and the drive loaded again
  // before the tidy went on, whatever its end.
  bool primaryRebuilt = false;
  // The backup GPT was missing, broken or out of step and was rewritten
  // from the primary in its place before the moves, as the plan said.
  bool backupRewritten = false;
  // From the user's first yes on (to the rebuild or the confirmation),
  // interrupts wait until the front end has shown the outcome and lets go of
  // it: the command's one holder, whatever steps it took. (quillet-cli
  // takes one that comes during a tidy's or an undo's moves as the request
  // to stop the run: platform/held_signals.h.)
  std::shared_ptr<HeldSignals> heldSignals;
  // The user said yes to a step of the command (the rebuild or the
  // confirmation): what ended it came after the question.
  bool confirmed = false;
  // The file the table as loaded was saved to before the first write; empty
  // when none was saved.
  std::string backupFile;
  // The margin of a tidy the user confirmed, in sectors.
  std::optional<uint32_t> marginSectors;
};

}  // namespace quillet
