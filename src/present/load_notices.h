#pragma once
// What a load found that the report leaves out, in the same words for both
// front ends: the command line tells them one a line on standard error, the
// dialog in the line under its report (and, after a load that failed, in
// its error box).
#include <string>
#include <vector>

#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "write/gpt_repair.h"

namespace quillet {

// The notices a front end tells; all of them unless it tells one otherwise.
struct LoadNoticeChoice {
  // The backup GPT check's line; a plan names what becomes of the backup in
  // its own words.
  bool backupCheck = true;
  // The room behind a backup GPT before the last LBA, which the tidy puts to
  // use; one who asked for the backup's move knows.
  bool spaceBehindBackup = true;
  // After a load that failed on a primary the backup rebuilds: the notices
  // of the drive as its plan reads it once rebuilt. A front end that loads
  // that drive itself tells them from there.
  bool rebuiltDrive = true;
};

// The notices for the drive just loaded into `state` through `opener`, one
// line each, in this order: that the primary can be rebuilt from
// `rebuildFrom` (the backup BackupForPrimaryRebuild found, or null) and the
// notices of the drive so rebuilt, the backup check's line, the room behind
// the backup. Empty when there is nothing to tell.
[[nodiscard]] std::vector<std::string> LoadNotices(const DriveState& state, DriveOpener& opener,
                                                   const GptCopy* rebuildFrom, const LoadNoticeChoice& choice = {});

// The same, looking for the backup that rebuilds a broken primary itself.
[[nodiscard]] std::vector<std::string> LoadNotices(const DriveState& state, DriveOpener& opener,
                                                   const LoadNoticeChoice& choice = {});

}  // namespace quillet
