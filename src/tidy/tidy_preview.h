#pragma once
// The tidy of the loaded drive as it would run, worked out without reading
// or writing the drive: for the plan a front end shows before it asks, and
// for the run itself, so that both are the same plan.
#include <array>
#include <cstdint>

#include "common/limits.h"
#include "inspect/drive_state.h"
#include "tidy/tidy_plan.h"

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
  RoomExtent roomBefore;
  RoomExtent roomAfter;
  // The new table's entries are written in the order given, not sorted by
  // start: an undo puts back the saved table exactly as it was.
  bool keepEntryOrder = false;

  bool MovesBackup() const { return oldBackupLba != 0; }
  bool ChangesDrive() const { return !plan.moves.empty() || MovesBackup(); }
};

// The plan for the loaded drive `state` (the tidy offered) with
// `marginSectors`. With `moveBackupToEnd` and the backup GPT in front of the
// last LBA, the plan is made as if the backup already stood there: the
// usable area and the room at the end reach up to the new backup array.
[[nodiscard]] TidyPreview PreviewTidy(const DriveState& state, uint32_t marginSectors, bool moveBackupToEnd);

}  // namespace quillet
