#pragma once
// The steps every command that writes the loaded drive takes, once, in
// their order: the primary rebuilt first where it is broken, the access
// taken before the question, interrupts held from the yes on, the open for
// the run, the backup put in step, the plan executed, the end. Each command
// (tidy, undo, repair) gives only what differs: its plan, its question and
// what it executes.
#include <functional>
#include <memory>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"
#include "tidy/run_outcome.h"
#include "tidy/run_request.h"
#include "write/gpt_repair.h"
#include "write/progress.h"
#include "write/table_backup_file.h"
#include "write/transfer_buffers.h"
#include "write/write_access.h"

namespace quillet {

// How the access taken to check a run before its question ended: a
// refusal, or nothing to say.
[[nodiscard]] Status Refusal(const Result<WriteAccess>& access);

// Whatever would refuse the writes refuses them before the question:
// `checkAccess` takes the access and lets it go again. From the yes to
// `ask` on, interrupts wait for the end of the whole command; the outcome
// of `run` keeps the holder.
TidyOutcome AskThenRun(const std::function<Status()>& checkAccess, const std::function<bool()>& ask,
                       const std::function<TidyOutcome()>& run);

// Rebuilds the primary GPT from `backup` when `ask` agrees: the rebuild's
// access before the question, then the rebuild. Done with primaryRebuilt,
// Cancelled, Failed or DriveChanged.
TidyOutcome RebuildPrimary(const DriveState& state, DriveOpener& opener, const GptCopy& backup,
                           const std::function<bool()>& ask);

// Rebuilds the primary GPT from the valid backup at the drive's last LBA
// when `ask` agrees, after a load into `state` that failed on the primary,
// and loads the drive again: Done when it loaded, NotOffered when no valid
// backup is there. From the yes on, interrupts are held for the command the
// rebuild begins (the outcome keeps the holder).
TidyOutcome RebuildPrimaryFirst(DriveState& state, DriveOpener& opener,
                                const std::function<bool(const std::string& question)>& ask);

// `command` on a drive whose primary is rebuilt first, when the request
// agrees: the outcome tells the rebuild, which is a change of the drive
// even when the command changes nothing more.
TidyOutcome AfterPrimaryRebuilt(DriveState& state, DriveOpener& opener, RunRequest& request,
                                const std::function<TidyOutcome()>& command);

// What a command's run executes, as the user confirmed it.
struct PlannedRun {
  // The plan confirmed: the bytes it writes, the backup as the load found it.
  const TidyPreview& plan;
  // The backup, out of step, is rewritten from the primary before the moves.
  bool rewritesBackup = false;
  // Something is left to execute once the backup is in step.
  bool executes = false;
  // The entry array of the table the run ends with.
  const uint8_t* newEntries = nullptr;
  // Where the table as loaded is saved before the first write.
  TableBackupTarget saveTo;
  // The plan as the open drive reads now, when it is made again before the
  // moves; nullptr when the drive changed since the question, a failure when
  // a read failed. Unset: `plan`.
  std::function<Result<const TidyPreview*>(Drive& drive)> planNow;
};

// Opens the drive for the run (locked, checked to be the one loaded),
// checks its backup is as the plan says, saves the table, rewrites the
// backup, executes the plan and ends the run.
TidyOutcome RunPlan(DriveState& state, DriveOpener& opener, TransferBuffers& buffers, TidyProgress& progress,
                    const PlannedRun& run);

}  // namespace quillet
