#pragma once
// What every run that writes a loaded drive does before its first write, and
// how its end is told: the in-use check over the bytes it writes, the lock
// on every name of the drive, the open for writing, and the re-read that
// makes sure the drive is still the one loaded.
#include <functional>
#include <memory>
#include <vector>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "platform/drive_in_use.h"
#include "tidy/run_outcome.h"
#include "tidy/tidy_run.h"
#include "write/drive_recheck.h"
#include "write/write_access.h"

namespace quillet {

// The answer to a question that starts writes. An interrupt noted before or
// while it is asked, in a command that an earlier step of holds interrupts
// (a primary rebuilt before the tidy), stands for no: nothing more is
// written, and the interrupt ends the process once the front end has told
// what was done, as it would have ended it at the question.
[[nodiscard]] bool AnsweredYes(const std::function<bool()>& ask);

// An outcome that ends with `end`, and `failure` when one goes with it.
[[nodiscard]] TidyOutcome Ended(TidyEnd end, std::optional<Failure> failure = std::nullopt);

// The outcome of a step that failed before it wrote: DriveChanged when the
// drive is not the one loaded, else Failed.
[[nodiscard]] TidyOutcome EndedBy(const Failure& failure);

// Takes the write access for a run, `writes` being the bytes it writes
// outside the loaded table's partitions and GPT areas. On success `access`
// holds the drive open and locked until the caller lets it go, and `inForce`
// the primary GPT as read; else the failure says why (FailureCode
// DriveChanged when the drive is not the one loaded) and nothing was written.
[[nodiscard]] Status OpenForRun(DriveState& state, DriveOpener& opener, const std::vector<ByteRange>& writes,
                                WriteAccess& access, GptCopy& inForce);

// The outcome of a run of ExecuteTidyPlan; closes the drive. After a failure
// that changed the table the loaded table no longer offers the tidy.
[[nodiscard]] TidyOutcome RunEnded(DriveState& state, std::unique_ptr<Drive>& drive, const TidyRunResult& result);

}  // namespace quillet
