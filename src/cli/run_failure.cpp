/*
 * Shows a failed run's error and picks the exit status by the table's state.
 */
#include "cli/run_failure.h"

#include "cli/exit_status.h"

namespace quillet {

int ShowRunFailure(Console& console, const TidyOutcome& outcome) {
  console.Error(RunFailureShown(outcome));
  return TableAfterFailureText(outcome.table) ? kExitTableChanged : kExitError;
}

}  // namespace quillet
