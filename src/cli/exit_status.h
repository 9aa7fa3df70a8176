#pragma once
// quillet-cli's exit statuses, as its usage and manual page list them.

namespace quillet {

enum CliExit {
  kExitOk = 0,
  kExitError = 1,
  kExitUsage = 2,
  kExitNothingMoved = 3,  // also: nothing to repair
  kExitCancelled = 4,
  kExitTableChanged = 5,  // failed after the table on the drive was rewritten
  kExitStopped = 6,       // stopped when asked, at a safe point
};

}  // namespace quillet
