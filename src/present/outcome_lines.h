#pragma once
// How a run ended, as what both front ends tell the user, in order: the
// tidy's, the undo's and the repair's one outcome turned into lines, each
// with its kind, which the command line prints and the dialog puts into
// its boxes.
#include <string>
#include <vector>

#include "tidy/run_outcome.h"

namespace quillet {

// The command whose outcome is told.
enum class RunCommand { Tidy, Undo, Repair };

enum class OutcomeLineKind {
  TableSaved,       // where the table as loaded was saved before the first write
  PrimaryRebuilt,   // the primary GPT was rebuilt from the backup on the way
  BackupRewritten,  // the backup GPT was rewritten from the primary on the way
  Error,            // the failure, with its reason and which table rules now
  Warning,          // nothing changed, or a step after the new table that failed
  Done,             // the command did what it was asked
  // The drive is loaded again to show it as it now is; a load that fails is
  // told as an error. A front end that keeps the drive on screen loads it
  // again on its own terms.
  Reload,
  Report,           // the drive's table as it now is
  RestartReminder,  // restart the computer before using the drive
};

struct OutcomeLine {
  OutcomeLineKind kind;
  std::string text;  // empty for Reload and Report

  bool operator==(const OutcomeLine&) const = default;
};

// The lines of `outcome`, the end of `command`. `loadFailureShown`: the
// drive's load failed and the front end has told so already, so a command
// that could not go on from there says nothing more.
[[nodiscard]] std::vector<OutcomeLine> OutcomeLines(RunCommand command, const TidyOutcome& outcome,
                                                    bool loadFailureShown = false);

// Whether the line is one of what a run did on the way (the table saved,
// the primary rebuilt, the backup rewritten), which goes with the box that
// tells the end.
[[nodiscard]] bool IsStepDone(OutcomeLineKind kind);

// The line that says which table rules after a failed tidy that rewrote
// it, as every front end shows it; nullptr when the table is the one loaded.
[[nodiscard]] const char* TableAfterFailureText(TableAfterFailure table);

// The failure of a run that ended Failed as every front end shows it: its
// message and reason, then, on a line of its own, which table rules now
// when the run had rewritten it.
[[nodiscard]] Failure RunFailureShown(const TidyOutcome& outcome);

}  // namespace quillet
