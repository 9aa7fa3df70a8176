#include "cli/run_failure.h"

#include <iostream>

#include "cli/exit_status.h"

namespace quillet {

int ShowRunFailure(Console& console, const TidyOutcome& outcome) {
  console.Error(*outcome.failure);
  if (const char* line = TableAfterFailureText(outcome.table)) {
    std::cerr << line << "\n";
    return kExitTableChanged;
  }
  return kExitError;
}

}  // namespace quillet
