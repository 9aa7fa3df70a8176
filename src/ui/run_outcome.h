#pragma once
// How a run that writes the drive (tidy or undo) ended, as the dialog shows
// it: its box, the drive as it is now, and where the focus goes.
#include "tidy/tidy_command.h"
#include "ui/dialog_context.h"

namespace quillet {

// The texts that differ between the runs.
struct RunTexts {
  const char* done;            // the 完了 box
  const char* nothingChanged;  // the Warring box when the drive stays as it is
};

// Shows `outcome`'s box, loads the drive again where it changed, and puts
// the focus where Enter does what the user expects next.
void ShowRunOutcome(DialogContext& ctx, const TidyOutcome& outcome, const RunTexts& texts);

}  // namespace quillet
