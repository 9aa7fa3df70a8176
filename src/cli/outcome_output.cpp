/*
 * Turns the finished outcome of a command into terminal output and an exit status, in two
 * independent steps. The lines are handled strictly in the order given, because a reload replaces
 * the drive state that a later report prints. The status comes from the outcome alone, so a reload
 * that fails here is shown but cannot alter it.
 */
#include "cli/outcome_output.h"

#include <iostream>

#include "cli/drive_report.h"
#include "cli/exit_status.h"
#include "inspect/drive_loading.h"
#include "res/messages.h"

namespace quillet {

void PrintOutcome(Console& console, DriveState& s, DriveOpener& opener, const std::vector<OutcomeLine>& lines) {
  for (const OutcomeLine& line : lines) {
    switch (line.kind) {
      case OutcomeLineKind::TableSaved:
      case OutcomeLineKind::PrimaryRebuilt:
      case OutcomeLineKind::BackupRewritten:
        std::cerr << line.text << "\n";
        break;
      case OutcomeLineKind::Error:
        console.Message(text::kCaptionError, line.text);
        break;
      case OutcomeLineKind::Warning:
        console.Message(text::kCaptionWarning, line.text);
        break;
      case OutcomeLineKind::Done:
        console.Message(text::kCaptionDone, line.text);
        break;
      case OutcomeLineKind::Reload:
        // After a failed reload the loop goes on, and a later Report line prints whatever state
        // that load left.
        if (const Status reloaded = LoadDrive(s, opener, s.devicePath); !reloaded) console.Error(reloaded.failure());
        break;
      case OutcomeLineKind::Report:
        PrintReport(s);
        break;
      case OutcomeLineKind::RestartReminder:
        console.Message(text::kCaptionRun, line.text);
        break;
    }
  }
}

int ExitStatus(const TidyOutcome& outcome, bool loadFailureShown) {
  switch (outcome.end) {
    case TidyEnd::Done:
      return kExitOk;
    case TidyEnd::NotOffered:
      // Nothing is offered after a failed load either; that gives 1, not 3.
      return loadFailureShown ? kExitError : kExitNothingMoved;
    case TidyEnd::NothingMoved:
      return kExitNothingMoved;
    case TidyEnd::Cancelled:
      return kExitCancelled;
    case TidyEnd::Stopped:
      return kExitStopped;
    case TidyEnd::Failed:
      // The text serves only as a test here: having one means 5.
      return TableAfterFailureText(outcome.table) ? kExitTableChanged : kExitError;
    // Named without a default, so compilers that check enum switches can report a new end.
    case TidyEnd::NotLoaded:
    case TidyEnd::MarginInvalid:
    case TidyEnd::DriveChanged:
      break;
  }
  return kExitError;
}

}  // namespace quillet
