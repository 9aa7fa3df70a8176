/*
 * Turns a tidy preview into text: moves first, then partitions kept in place with their reasons,
 * other changes, and the room before and after. PlanText builds the lines in that order from the
 * small helpers above it, reading slot labels from the preview's own entry array.
 */
#include "tidy/plan_text.h"

#include "common/limits.h"
#include "common/text.h"
#include "inspect/slot_label.h"
#include "res/messages.h"

namespace quillet {
namespace {

using ull = unsigned long long;

// The division drops the remainder, so a run shorter than kAlignBytes shows as 0.
ull MiB(uint64_t sectors, uint32_t sectorSize) { return ull(sectors * sectorSize / kAlignBytes); }

std::string ReasonText(const KeptPartition& k, uint32_t sectorSize) {
  switch (k.reason) {
    case KeptReason::BeforeFirstOrdinary:
      return text::kKeptBeforeFirstOrdinary;
    case KeptReason::BeyondRoom:
      return text::kKeptBeyondRoom;
    case KeptReason::RoomTooSmall:
      return Format(text::kKeptRoomTooSmall, MiB(k.need, sectorSize), MiB(k.room, sectorSize));
    case KeptReason::BlockedByPartition:
      return Format(text::kKeptBlockedByPartition, k.blockingSlot);
    case KeptReason::BlockedByGptArea:
      return text::kKeptBlockedByGptArea;
    case KeptReason::OutsideUsableArea:
      return text::kKeptOutsideUsableArea;
    case KeptReason::NoStopOverRoom:
      return text::kKeptNoStopOverRoom;
    // Leaves the switch for the general text below, which also serves a value that no case names.
    case KeptReason::NotMovable:
      break;
  }
  return text::kKeptNotMovable;
}

// An extent of zero sectors has no first or last worth printing, so `none` stands in for the whole
// line.
std::string RoomLine(const RoomExtent& room, const char* format, const char* none, uint32_t sectorSize) {
  if (room.sectors == 0) return std::string(none) + "\n";
  return Format(format, ull(room.first), ull(room.last), MiB(room.sectors, sectorSize)) + "\n";
}

std::string SlotText(const uint8_t* entries, int slot) {
  const SlotLabel label = LabelOf(entries, slot);
  // A type without a known name has a null typeName, which is replaced before it reaches Format.
  return Format(text::kPlanSlot, slot, label.typeName ? label.typeName : text::kMbrUnknownType, label.name.c_str());
}

}  // namespace

std::string PlanText(const TidyPreview& preview) {
  const uint8_t* entries = preview.input.entries;
  const uint32_t sectorSize = preview.input.sectorSize;
  std::string out;
  for (const PlannedMove& m : preview.plan.moves) {
    // Ranges are printed with their last sector included: source 2048 with count 2048 reads 2048
    // to 4095.
    out += Format(text::kPlanMove, SlotText(entries, m.slot).c_str(), ull(m.source), ull(m.source + m.count - 1),
                  ull(m.destination), ull(m.destination + m.count - 1), MiB(m.count, sectorSize));
    // Added before the line break, so the stop-over stays with its move.
    if (m.stopOver) out += Format(text::kPlanStopOver, ull(*m.stopOver), ull(*m.stopOver + m.count - 1));
    out += "\n";
  }
  for (const KeptPartition& k : preview.plan.kept) {
    out += Format(text::kPlanKept, SlotText(entries, k.slot).c_str(), ReasonText(k, sectorSize).c_str()) + "\n";
  }
  if (preview.plan.nothingFitsInFront) out += std::string(text::kPlanNothingFitsInFront) + "\n";
  if (preview.MovesBackup())
    out += Format(text::kPlanBackupMove, ull(preview.oldBackupLba),
                  ull(LoadLe64(preview.header.data() + gpt::kAlternateLbaOffset))) +
           "\n";
  out += RoomLine(preview.roomBefore, text::kPlanRoomBefore, text::kPlanNoRoomBefore, sectorSize);
  out += RoomLine(preview.roomAfter, text::kPlanRoomAfter, text::kPlanNoRoomAfter, sectorSize);
  if (!preview.ChangesDrive()) out += std::string(text::kPlanNoChange) + "\n";
  return out;
}

}  // namespace quillet
