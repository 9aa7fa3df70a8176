#pragma once
// A run that failed (tidy or undo), as lines on standard error: the error,
// then which table rules when the run had rewritten it.
#include "cli/console.h"
#include "tidy/tidy_command.h"

namespace quillet {

// Shows the failure of `outcome`; the exit status: 5 when the table on the
// drive was rewritten, else 1.
int ShowRunFailure(Console& console, const TidyOutcome& outcome);

}  // namespace quillet
