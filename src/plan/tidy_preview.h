#pragma once
// The tidy of the loaded drive as it would run, worked out without reading
// or writing the drive: for the plan a front end shows before it asks, and
// for the run itself, so that both are the same plan.
#include <array>
#include <cstdint>
#include <optional>

#include "common/limits.h"
#include "inspect/backup_gpt_check.h"
#include "inspect/drive_state.h"
#include "plan/tidy_plan.h"

namespace quillet {

// A run of free sectors; all zero when there is no room, or less than the
// tail room's minimum.
struct RoomExtent {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t sectors = 0;
};

struct TidyPreview {
  PlanInput input;  // points into the drive state it was made from
  TidyPlan plan;
  // The header every table of the run is built from: the loaded one, or the
  // loaded one with its backup at the last LBA.
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  // Where the backup header stood when the run moves it to the last LBA;
  // 0 when the backup stays.
  uint64_t oldBackupLba = 0;
  // What the backup's move writes besides both copies: one sector of zeros
  // over the old header where it then lies in free space, and the
  // protective MBR where its size covered the drive up to the old header.
  bool clearsOldBackupHeader = false;
  bool refitsProtectiveMbr = false;
  // The backup GPT as the load found it; nothing when the load could not
  // tell. One that is not the primary's mirror (missing, broken or out of
  // step) is rewritten in its place first when it stays there; when it
  // moves, the move writes it anew.
  std::optional<BackupGptOutcome> backupAsLoaded;
  // The LBA of the valid backup the run first rebuilds a broken primary GPT
  // from, the plan being made from the drive as it will then read; 0 when
  // the primary is sound.
  uint64_t primaryRebuiltFrom = 0;
  RoomExtent roomBefore;
  RoomExtent roomAfter;
  // The new table's entries are written in the order given, not sorted by
  // start: an undo puts back the saved table exactly as it was.
  bool keepEntryOrder = false;
  // The new table carries the entries as loaded, not the plan's: a tidy
  // with nothing to move at most moves the backup GPT.
  bool tableKeepsLoadedEntries = false;
  // A backup out of step is put right in its place even when the run then
  // moves it (the undo's way); the tidy's move writes it anew instead.
  bool rewritesBackupBeforeItsMove = false;
  // The drive gives storage back (an image file): a run that commits
  // discards the places it vacated (plan/vacated_ranges.h).
  bool givesStorageBack = false;

  bool MovesBackup() const { return oldBackupLba != 0; }
  // A backup that could not be read is not known to be wrong: the run reads
  // it again and stops at a read that fails again.
  bool BackupOutOfStep() const {
    return backupAsLoaded && *backupAsLoaded != BackupGptOutcome::Matches &&
           *backupAsLoaded != BackupGptOutcome::Unreadable;
  }
  bool RewritesBackup() const { return BackupOutOfStep() && !MovesBackup(); }
  // Whether the run's first write puts the backup right from the primary.
  bool RewritesBackupFirst() const { return BackupOutOfStep() && (!MovesBackup() || rewritesBackupBeforeItsMove); }
  // Whether the backup found on the drive right before the run, `now`, is
  // what the plan was made for; another program wrote the drive otherwise.
  bool BackupAsPlanned(BackupGptOutcome now) const { return (now != BackupGptOutcome::Matches) == BackupOutOfStep(); }
  bool RebuildsPrimary() const { return primaryRebuiltFrom != 0; }
  // Whether the run writes a table after the backup's rewrite: one that
  // moves data or the backup does; otherwise it ends there.
  bool WritesTable() const { return !plan.moves.empty() || MovesBackup(); }
  // The entries of the table the run writes at its end.
  const uint8_t* NewTableEntries() const { return tableKeepsLoadedEntries ? input.entries : plan.newEntries.data(); }
  bool ChangesDrive() const { return !plan.moves.empty() || MovesBackup() || RewritesBackup() || RebuildsPrimary(); }
};

// The plan for the loaded drive `state` (the tidy offered) with
// `marginSectors`. A backup GPT in front of the last LBA is moved there
// first, as a step of its own: firmware looks for the backup at the last
// LBA only, so a primary rewritten while the backup stands elsewhere would
// leave no valid table behind a cut at that write. The plan is made as if
// the backup already stood at the last LBA: the usable area and the room at
// the end reach up to the new backup array.
[[nodiscard]] TidyPreview PreviewTidy(const DriveState& state, uint32_t marginSectors);

// Makes `preview` move its backup GPT from where `state`'s header has it to
// the last LBA: its header then names the new place, and it says what the
// move writes besides both copies.
void PlanBackupMoveToLastLba(const DriveState& state, TidyPreview& preview);

}  // namespace quillet
