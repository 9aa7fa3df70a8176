#pragma once
// How a run that writes the drive (tidy or undo) ended, as the dialog shows
// it: its lines in boxes, the drive as it is now, and where the focus goes.
#include "present/outcome_lines.h"
#include "tidy/run_outcome.h"
#include "ui/dialog_context.h"

namespace quillet {

// Shows the lines of `outcome`, the end of `command`, in their boxes, loads
// the drive again where it changed, and puts the focus where Enter does what
// the user expects next.
void ShowRunOutcome(DialogContext& ctx, const TidyOutcome& outcome, RunCommand command);

}  // namespace quillet
