#pragma once
// The undo as a front end asks for it: the saved table checked against the
// loaded drive, the plan shown and confirmed, then the tidy's own run moves
// the data back and writes the saved table, both copies, read back.
#include <memory>

#include "drive/drive.h"
#include "gpt/saved_table.h"
#include "inspect/drive_state.h"
#include "tidy/run_outcome.h"
#include "tidy/run_request.h"
#include "tidy/undo_plan.h"
#include "write/progress.h"

namespace quillet {

class UndoRequest : public RunRequest {
 public:
  // Asks about `preview`, the plan the run will follow; true for OK.
  virtual bool Confirm(const UndoPreview& preview) = 0;
};

// Puts the loaded drive back as `saved` describes it; a primary GPT that
// failed at load is rebuilt from the backup first (when the request agrees)
// and a backup out of step rewritten from the primary, so that an undo run
// again after an interruption finishes the job. Ends NotLoaded (no GPT
// loaded), NotOffered (a broken primary and no valid backup), Failed
// (refused with its reasons, or the run failed), Cancelled, NothingMoved
// (the drive already is as saved), DriveChanged or Done.
TidyOutcome Undo(DriveState& state, DriveOpener& opener, const SavedTable& saved, UndoRequest& request);

}  // namespace quillet
