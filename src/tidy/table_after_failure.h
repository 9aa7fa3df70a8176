#pragma once

namespace quillet {

// What the partition table on the drive says after a tidy that failed.
enum class TableAfterFailure {
  Unchanged,     // the table as loaded
  BackupMoved,   // the table as loaded, its backup moved to the last LBA
  Intermediate,  // a table naming the stop-over of a move; the partitions lie where it says
  PrimaryNew,    // the new primary with the backup before it; the partitions lie where the primary says
  // The new primary; the backup's rewrite did not complete. The partitions
  // lie where the primary says.
  PrimaryNewBackupUnfinished,
  PrimaryUncertain,  // the primary may be new or damaged, the backup is the one before; both places hold the data
  BackupNew,         // the backup moved to the last LBA is new, the primary old or damaged; both places hold the data
  ChangedByOther,    // another program wrote the table during the run; the run wrote nothing after
};

}  // namespace quillet
