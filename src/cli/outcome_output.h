#pragma once
// How a command that writes the drive ended (tidy, undo or repair), as the
// command line tells it: the outcome's lines on standard error, the drive
// loaded again and its report where they say, and the exit status.
#include <vector>

#include "cli/console.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "present/outcome_lines.h"

namespace quillet {

// Prints `lines`; at a Reload line loads the drive into `state` again (a
// failure is shown and changes nothing the command did), at a Report line
// prints the drive's report on standard output.
void PrintOutcome(Console& console, DriveState& state, DriveOpener& opener, const std::vector<OutcomeLine>& lines);

// The exit status of `outcome`: 5 for a failure after the table on the
// drive was rewritten, 6 for a run stopped when asked; `loadFailureShown`
// as for OutcomeLines.
[[nodiscard]] int ExitStatus(const TidyOutcome& outcome, bool loadFailureShown);

}  // namespace quillet
