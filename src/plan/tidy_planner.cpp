#include <cstring>
#include <optional>

#include "inspect/drive_state.h"
#include "plan/tidy_plan.h"

namespace quillet {
namespace {

struct Extent {
  bool used = false;
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
};

bool IsSpecial(const uint8_t* entry) {
  return gpt::HasType(entry, gpt::kEspType) || gpt::HasType(entry, gpt::kOemType);
}

// The sector count of an entry the planner can move: a 32-bit count of a
// well-formed extent. Larger or inverted extents are never moved.
std::optional<uint32_t> MovableSize(const uint8_t* entry) {
  const uint64_t start = gpt::StartingLba(entry), end = gpt::EndingLba(entry);
  if (end < start || end - start >= 0xFFFFFFFFull) return std::nullopt;
  return uint32_t(end - start + 1);
}

class Planner {
 public:
  Planner(const PlanInput& in, const PinnedSlots& pinned) : in_(in), pinned_(pinned) {
    std::memcpy(entries_.data(), in.entries, gpt::kArrayBytes);
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(entries_.data(), slot);
      if (!gpt::IsEmpty(e)) extents_[slot] = {true, gpt::StartingLba(e), gpt::EndingLba(e)};
    }
    loaded_ = extents_;
    plan_.tailRoomSectors = in.tailRoomSectors;
    plan_.tailRoomLast = in.tailRoomLast;
  }

  TidyPlan Run() {
    FrontMove();
    KeepOrdinaryEntries();
    TailMoves();
    return std::move(plan_);
  }

 private:
  // Why [start, start + size) is not free for the entry of `slot` at the
  // moment its move runs, or nothing when it is: inside the usable area and
  // clear of every other partition, both where it then stands and where the
  // table on the drive places it until the new table is written. A copy that
  // fails must leave every place the old table names as it was.
  std::optional<KeptPartition> Blocked(int slot, uint64_t start, uint32_t size) const {
    const uint64_t end = start + size - 1;
    // The header's FirstUsableLBA is the drive's word; the protective MBR and
    // the primary GPT lie below it whatever it says.
    const uint64_t primaryEnd = gpt::Geometry{in_.sectorSize}.PrimaryEnd();
    if (start < primaryEnd || end >= in_.backupArrayLba) return KeptPartition{slot, KeptReason::BlockedByGptArea};
    if (start < in_.firstUsableLba || end > in_.lastUsableLba || end >= in_.totalSectors || end < start)
      return KeptPartition{slot, KeptReason::OutsideUsableArea};
    for (int other = 0; other < gpt::kEntries; ++other) {
      if (other == slot) continue;
      for (const Extent& x : {extents_[other], loaded_[other]})
        if (x.used && start <= x.end && x.start <= end)
          return KeptPartition{slot, KeptReason::BlockedByPartition, 0, 0, other};
    }
    return std::nullopt;
  }

  void Keep(const KeptPartition& why) {
    plan_.kept.push_back(why);
    Take(why.slot);
  }

  void Take(int slot) {
    std::memcpy(gpt::Entry(plan_.newEntries.data(), placed_++), gpt::Entry(entries_.data(), slot), gpt::kEntryBytes);
    std::memset(gpt::Entry(entries_.data(), slot), 0, gpt::kEntryBytes);
  }

  void TakeMoved(int slot, uint64_t newStart, uint32_t size, bool front) {
    uint8_t* e = gpt::Entry(entries_.data(), slot);
    plan_.moves.push_back({slot, gpt::StartingLba(e), newStart, size, std::nullopt, front});
    StoreLe64(e + gpt::kStartingLbaOffset, newStart);
    StoreLe64(e + gpt::kEndingLbaOffset, newStart + size - 1);
    extents_[slot] = {true, newStart, newStart + size - 1};
    Take(slot);
  }

  void FrontMove() {
    const uint64_t slot0Start = gpt::StartingLba(gpt::Entry(entries_.data(), 0));
    if (slot0Start <= in_.alignSectors) return;
    const uint64_t frontRoom = slot0Start - in_.alignSectors;
    int chosen = -1;
    uint32_t chosenSize = 0;
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(entries_.data(), slot);
      if (gpt::IsEmpty(e) || !IsSpecial(e)) continue;
      const auto size = MovableSize(e);
      if (size && *size <= frontRoom && (chosen < 0 || *size > chosenSize)) {
        chosen = slot;
        chosenSize = *size;
      }
    }
    if (chosen < 0) {
      plan_.nothingFitsInFront = true;
      return;
    }
    if (pinned_.front.count(chosen)) return Keep({chosen, KeptReason::NoStopOverRoom});
    // Kept from the front move, the partition may still go to the end.
    if (Blocked(chosen, in_.alignSectors, chosenSize)) return;
    TakeMoved(chosen, in_.alignSectors, chosenSize, true);
  }

  void KeepOrdinaryEntries() {
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(entries_.data(), slot);
      if (gpt::IsEmpty(e) || IsSpecial(e)) continue;
      if (firstKeptStart_ == 0) firstKeptStart_ = gpt::StartingLba(e);
      Take(slot);
    }
  }

  void TailMoves() {
    for (;;) {
      int chosen = -1;
      uint64_t bestNeed = 0;
      for (int slot = 0; slot < gpt::kEntries; ++slot) {
        const uint8_t* e = gpt::Entry(entries_.data(), slot);
        if (gpt::IsEmpty(e)) continue;
        const auto size = MovableSize(e);
        const uint64_t start = gpt::StartingLba(e);
        // In 64 bits, so that a margin never wraps a large size into a small need.
        const uint64_t need = size ? uint64_t(*size) + (gpt::HasType(e, gpt::kOemType) ? in_.marginSectors : 0) : 0;
        if (!size) {
          Keep({slot, KeptReason::NotMovable});
        } else if (start > plan_.tailRoomLast) {
          Keep({slot, KeptReason::BeyondRoom});
        } else if (start < firstKeptStart_) {
          Keep({slot, KeptReason::BeforeFirstOrdinary});
        } else if (plan_.tailRoomSectors < need) {
          Keep({slot, KeptReason::RoomTooSmall, need, plan_.tailRoomSectors});
        }
        if (!size || start > plan_.tailRoomLast || start < firstKeptStart_ || plan_.tailRoomSectors < need) continue;
        if (need > bestNeed) {
          chosen = slot;
          bestNeed = need;
        }
      }
      if (chosen < 0) return;
      const uint32_t size = *MovableSize(gpt::Entry(entries_.data(), chosen));
      const uint64_t newStart = (plan_.tailRoomLast - bestNeed + 1) & in_.alignMask;
      if (pinned_.tail.count(chosen)) {
        Keep({chosen, KeptReason::NoStopOverRoom});
        continue;
      }
      if (const auto blocked = Blocked(chosen, newStart, size)) {
        Keep(*blocked);
        continue;
      }
      TakeMoved(chosen, newStart, size, false);
      // The room now ends below the moved partition, so that the rounding of
      // the next placement can never reach into it.
      const uint64_t newLast = newStart - 1;
      const uint64_t shrink = plan_.tailRoomLast - newLast;
      plan_.tailRoomSectors = shrink >= plan_.tailRoomSectors ? 0 : plan_.tailRoomSectors - shrink;
      plan_.tailRoomLast = newLast;
    }
  }

  const PlanInput& in_;
  const PinnedSlots& pinned_;
  std::array<uint8_t, gpt::kArrayBytes> entries_{};
  std::array<Extent, gpt::kEntries> extents_{};  // where each partition stands as the plan goes on
  std::array<Extent, gpt::kEntries> loaded_{};   // where the table on the drive places it
  TidyPlan plan_;
  int placed_ = 0;
  uint64_t firstKeptStart_ = 0;
};

}  // namespace

TidyPlan PlanMoves(const PlanInput& input, const PinnedSlots& pinned) { return Planner(input, pinned).Run(); }

}  // namespace quillet
