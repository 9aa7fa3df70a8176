#pragma once
// The tidy as a front end asks for it: the checks before it (a drive
// loaded, the tidy offered, the margin text, the user's OK), the run, and
// one outcome that says how it ended. Front ends show the outcome; the core
// shows nothing.
#include <memory>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "tidy/held_signals.h"
#include "tidy/progress.h"

namespace quillet {

// What the tidy needs from its front end while it runs.
class TidyRequest {
 public:
  virtual ~TidyRequest() = default;
  // The margin text as the user gave it; asked for after the drive checks.
  virtual std::string MarginText() = 0;
  // Asks "本当に実行しますか？"; true for OK.
  virtual bool Confirm() = 0;
  virtual TidyProgress& Progress() = 0;
};

enum class TidyEnd {
  NotLoaded,   // no drive loaded
  NotOffered,  // the drive shown offers no tidy
  MarginInvalid,
  Cancelled,     // the user did not confirm
  DriveChanged,  // the drive is not what was loaded; nothing written; load it again
  NothingMoved,
  Failed,
  Done,  // the new table is on the drive; load it again to show it
};

struct [[nodiscard]] TidyOutcome {
  TidyEnd end = TidyEnd::NotLoaded;
  std::optional<Failure> failure;  // DriveChanged, Failed
  // Failed: what the table on the drive says now.
  TableAfterFailure table = TableAfterFailure::Unchanged;
  // Failed: the loaded table no longer describes the drive, so the tidy is
  // no longer offered on it.
  bool withdrawn = false;
  // From the confirmation on, interrupts wait until the front end has shown
  // the outcome and lets go of it.
  std::shared_ptr<HeldSignals> heldSignals;
};

// Checks, asks and runs the tidy of the loaded drive. Sets `marginSectors`
// before the run, `rebootPending` after success and `tableAfterFailure`.
TidyOutcome Tidy(DriveState& state, DriveOpener& opener, TidyRequest& request);

// The margin text as the tidy accepts it: exactly "0" to "100" in plain
// digits. The value in MB, or -1 when the text is not valid.
[[nodiscard]] int ParseMarginText(const std::string& text);

}  // namespace quillet
