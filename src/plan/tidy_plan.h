#pragma once
// The tidy's plan, worked out in memory before anything is written: the new
// entry array and every data move, in the order they run.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "gpt/disk_layout.h"

namespace quillet {

struct PlannedMove {
  int slot;  // slot of the entry in the table as loaded
  uint64_t source;
  uint64_t destination;
  uint32_t count;
  // A move onto its own sectors goes by way of these free sectors, with a
  // table naming them committed in between: no write ever lands on sectors
  // that a valid table relies on.
  std::optional<uint64_t> stopOver;
  bool frontMove = false;  // the move to the first 1 MiB boundary
};

struct PlanInput {
  const uint8_t* entries;  // the table as loaded, 128 entries of 128 bytes
  uint64_t alignSectors;
  uint64_t alignMask;
  uint64_t tailRoomSectors;
  uint64_t tailRoomLast;
  uint32_t marginSectors;
  // Where partitions may lie: FirstUsableLBA to LastUsableLBA, in front of
  // the backup entry array and inside the drive.
  uint64_t firstUsableLba;
  uint64_t lastUsableLba;
  uint64_t backupArrayLba;
  uint64_t totalSectors;
  uint32_t sectorSize;
};

// Why a special partition keeps its place.
enum class KeptReason {
  BeforeFirstOrdinary,  // it starts before the first ordinary partition
  BeyondRoom,           // it starts beyond the room at the end
  RoomTooSmall,         // `need` sectors, the room has `room`
  BlockedByPartition,   // its destination overlaps slot `blockingSlot`
  BlockedByGptArea,     // its destination reaches into a GPT area
  OutsideUsableArea,    // its destination leaves the usable area or the drive
  NotMovable,           // 2^32 sectors or more, or an inverted extent
  // Its destination overlaps its own sectors and no free room can take it
  // on the way, such that a run cut short there would still be finished by
  // the next one: a move in place loses data when it is interrupted.
  NoStopOverRoom,
};

struct KeptPartition {
  int slot;
  KeptReason reason;
  uint64_t need = 0;
  uint64_t room = 0;
  int blockingSlot = -1;
};

struct TidyPlan {
  std::array<uint8_t, gpt::kArrayBytes> newEntries{};  // unsorted, contiguous from slot 0
  std::vector<PlannedMove> moves;
  // Each special partition that keeps its place, with the reason.
  std::vector<KeptPartition> kept;
  // The front move found nothing that fits in front of slot 0.
  bool nothingFitsInFront = false;
  uint64_t tailRoomSectors = 0;
  uint64_t tailRoomLast = 0;
};

// Moves of the front (true) or the tail (false) pass, by slot, that the
// planner must leave out.
struct PinnedSlots {
  std::set<int> front;
  std::set<int> tail;
};

// The front move to the first 1 MiB boundary, the ordinary entries kept, and
// the tail moves into the room at the end, largest first. A candidate whose
// destination would overlap another partition (as it stands when its move
// runs, or where the table on the drive places it) or a GPT area, or leave
// the drive, keeps its place; so does a pinned one. No stop-overs are chosen
// here. The input is not changed.
[[nodiscard]] TidyPlan PlanMoves(const PlanInput& input, const PinnedSlots& pinned);

// The whole plan: PlanMoves, then a stop-over for every move onto its own
// sectors. A stop-over is taken only where the plan made again from the
// table that names it places every partition where this plan does, so that
// a run interrupted there is finished by the next one; a move that finds
// none keeps its place.
[[nodiscard]] TidyPlan PlanTidy(const PlanInput& input);

// Whether a move of `count` sectors from `source` to `destination` writes
// over sectors of its own source.
[[nodiscard]] inline bool RunsOverlap(uint64_t source, uint64_t destination, uint32_t count) {
  return source != destination && source < destination + count && destination < source + count;
}

}  // namespace quillet
