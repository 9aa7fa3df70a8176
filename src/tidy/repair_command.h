#pragma once
// The repair as a front end asks for it: a broken primary GPT rebuilt from
// the valid backup at the drive's last LBA, or a missing, broken or
// differing backup rewritten from a valid primary; nothing else. One
// outcome says how it ended, as for the tidy.
#include <string>

#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "tidy/run_outcome.h"

namespace quillet {

class RepairRequest {
 public:
  virtual ~RepairRequest() = default;
  // A line that says what the repair found or what it will write, told as
  // the repair comes to it, before whatever would refuse it.
  virtual void Tell(const std::string& line) = 0;
  // Asks whether to write as told; true for yes.
  virtual bool Confirm() = 0;
};

// Repairs the drive just loaded into `state`: Done (primaryRebuilt or
// backupRewritten says which), NothingMoved (both copies are in order),
// NotLoaded (the load failed otherwise, as it told), Cancelled, Failed or
// DriveChanged.
TidyOutcome Repair(DriveState& state, DriveOpener& opener, RepairRequest& request);

}  // namespace quillet
