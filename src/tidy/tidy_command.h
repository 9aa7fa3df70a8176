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
#include "plan/tidy_preview.h"
#include "tidy/run_outcome.h"
#include "tidy/run_request.h"
#include "write/table_backup_file.h"

namespace quillet {

// What the tidy needs from its front end while it runs.
class TidyRequest : public RunRequest {
 public:
  // The margin text as the user gave it; asked for after the drive checks.
  virtual std::string MarginText() = 0;
  // Asks "本当に実行しますか？" about `preview`, the plan the run will follow
  // unless the drive changed; true for OK.
  virtual bool Confirm(const TidyPreview& preview) = 0;
  // Where the table as loaded is saved before the first write; by default
  // nowhere.
  virtual TableBackupTarget TableBackup() { return {}; }
};

// Checks, asks and runs the tidy of the loaded drive. A drive whose primary
// GPT failed at load while its backup at the last LBA is valid gets the
// primary rebuilt first (when the request agrees) and is loaded again.
TidyOutcome Tidy(DriveState& state, DriveOpener& opener, TidyRequest& request);

// The margin text as the tidy accepts it: exactly "0" to "100" in plain
// digits. The value in MB, or the failure to show.
[[nodiscard]] Result<int> ParseMarginText(const std::string& text);

// A margin of `marginMb` MiB in sectors of `sectorSize` bytes.
[[nodiscard]] uint32_t MarginSectors(int marginMb, uint32_t sectorSize);

}  // namespace quillet
