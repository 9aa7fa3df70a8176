#pragma once
// The tidy as a front end asks for it: the checks before it (a drive
// loaded, the tidy offered, the margin text, the user's OK), the run, and
// one outcome that says how it ended. Front ends show the outcome; the core
// shows nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"
#include "platform/held_signals.h"
#include "tidy/run_outcome.h"
#include "write/progress.h"
#include "write/table_backup_file.h"

namespace quillet {

// What the tidy needs from its front end while it runs.
class TidyRequest {
 public:
  virtual ~TidyRequest() = default;
  // The margin text as the user gave it; asked for after the drive checks.
  virtual std::string MarginText() = 0;
  // Asked first when the primary GPT failed at load and a backup is valid:
  // `question` says which and what is written; true to rebuild the primary
  // from it and go on.
  virtual bool AskRebuildPrimary(const std::string& /*question*/) { return false; }
  // Asks "本当に実行しますか？" about `preview`, the plan the run will follow
  // unless the drive changed; true for OK.
  virtual bool Confirm(const TidyPreview& preview) = 0;
  virtual TidyProgress& Progress() = 0;
  // Where the table as loaded is saved before the first write; by default
  // nowhere.
  virtual TableBackupTarget TableBackup() { return {}; }
};

// The line that says which table rules after a failed tidy that rewrote
// it, as every front end shows it; nullptr when the table is the one loaded.
[[nodiscard]] const char* TableAfterFailureText(TableAfterFailure table);

// The failure of a run that ended Failed as every front end shows it: its
// message and reason, then, on a line of its own, which table rules now
// when the run had rewritten it.
[[nodiscard]] Failure RunFailureShown(const TidyOutcome& outcome);

// Checks, asks and runs the tidy of the loaded drive. A drive whose primary
// GPT failed at load while its backup at the last LBA is valid gets the
// primary rebuilt first (when the request agrees) and is loaded again.
TidyOutcome Tidy(DriveState& state, DriveOpener& opener, TidyRequest& request);

// Rebuilds the primary GPT from the valid backup at the drive's last LBA
// when `ask` agrees, after a load into `state` that failed on the primary,
// and loads the drive again: Done when it loaded, NotOffered when no valid
// backup is there. From the yes on, interrupts are held for the command the
// rebuild begins (the outcome keeps the holder).
TidyOutcome RebuildPrimaryFirst(DriveState& state, DriveOpener& opener,
                                const std::function<bool(const std::string& question)>& ask);

// The margin text as the tidy accepts it: exactly "0" to "100" in plain
// digits. The value in MB, or the failure to show.
[[nodiscard]] Result<int> ParseMarginText(const std::string& text);

// A margin of `marginMb` MiB in sectors of `sectorSize` bytes.
[[nodiscard]] uint32_t MarginSectors(int marginMb, uint32_t sectorSize);

}  // namespace quillet
