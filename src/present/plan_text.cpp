/*
 * Turns a finished tidy or undo preview into text for the user, working from the preview alone.
 * PlanText and UndoPlanText append to one string in the order shown; the helpers for optional
 * lines return either whole lines or an empty string, so their results are appended unchecked. An
 * undo preview carries a tidy preview in `run`, which lets both plans share the renumbering,
 * backup and given-back lines. Partitions are named from the input entries, the table before the
 * run, and sector ranges are printed with their last sector included.
 */
#include "present/plan_text.h"

#include "common/limits.h"
#include "common/text.h"
#include "inspect/slot_label.h"
#include "plan/vacated_ranges.h"
#include "present/renumbering.h"
#include "res/messages.h"

namespace quillet {
namespace {

using ull = unsigned long long;

// Rounds down, so less than one kAlignBytes shows as 0.
ull MiB(uint64_t sectors, uint32_t sectorSize) { return ull(sectors * sectorSize / kAlignBytes); }

// A need shown rounded down could read as equal to the room it exceeds.
ull MiBUp(uint64_t sectors, uint32_t sectorSize) { return ull((sectors * sectorSize + kAlignBytes - 1) / kAlignBytes); }

std::string ReasonText(const KeptPartition& k, uint32_t sectorSize) {
  switch (k.reason) {
    case KeptReason::BeforeFirstOrdinary:
      return text::kKeptBeforeFirstOrdinary;
    case KeptReason::BeyondRoom:
      return text::kKeptBeyondRoom;
    case KeptReason::RoomTooSmall:
      // Need rounds up and room rounds down, so the need always reads as the larger: 2.6 against
      // 2.4 shows as 3 and 2.
      return Format(text::kKeptRoomTooSmall, MiBUp(k.need, sectorSize), MiB(k.room, sectorSize));
    case KeptReason::BlockedByPartition:
      return Format(text::kKeptBlockedByPartition, k.blockingSlot);
    case KeptReason::BlockedByGptArea:
      return text::kKeptBlockedByGptArea;
    case KeptReason::OutsideUsableArea:
      return text::kKeptOutsideUsableArea;
    case KeptReason::NoStopOverRoom:
      return text::kKeptNoStopOverRoom;
    // Shares the general text after the switch, which also covers a value no case names.
    case KeptReason::NotMovable:
      break;
  }
  return text::kKeptNotMovable;
}

std::string RoomLine(const RoomExtent& room, const char* format, const char* none, uint32_t sectorSize) {
  if (room.sectors == 0) return std::string(none) + "\n";
  return Format(format, ull(room.first), ull(room.last), MiB(room.sectors, sectorSize)) + "\n";
}

// What the run writes of the backup GPT: how the load found one out of step,
// then its move to the last LBA or its rewrite in place; nothing when the
// run leaves it as it is until the new table.
std::string BackupLines(const TidyPreview& preview) {
  // Taken from the header the preview holds, so it is the backup's place under the new table;
  // oldBackupLba is the place it leaves.
  const uint64_t backupLba = LoadLe64(preview.header.data() + gpt::kAlternateLbaOffset);
  std::string out;
  // Relies on BackupOutOfStep() holding only when backupAsLoaded is set and BackupGptText has a
  // line for it, since that function can return null.
  if (preview.BackupOutOfStep()) out += std::string(BackupGptText(*preview.backupAsLoaded)) + "\n";
  if (preview.MovesBackup()) out += Format(text::kPlanBackupMove, ull(preview.oldBackupLba), ull(backupLba)) + "\n";
  if (preview.RewritesBackup())
    out += Format(text::kRepairPlanBackup, ull(gpt::Geometry{preview.input.sectorSize}.BackupArrayLba(backupLba)),
                  ull(backupLba)) +
           "\n";
  return out;
}

std::string SlotText(const uint8_t* entries, int slot) {
  const SlotLabel label = LabelOf(entries, slot);
  // The name comes from the drive, so its control characters are escaped to keep them from
  // breaking up the line. A type without a known name gets the general text.
  return Format(text::kPlanSlot, slot, label.typeName ? label.typeName : text::kMbrUnknownType,
                ControlsEscaped(label.name).c_str());
}

// A line for each partition whose slot the new table changes, with the
// numbers Linux gives it: names in fstab or boot entries may need them.
std::string RenumberedLines(const TidyPreview& preview) {
  std::string out;
  // The label is looked up by the old slot, because the entries are still in their old order.
  // Slots count from 0 and Linux partitions from 1: a move from slot 2 to slot 1 is told as
  // partition 3 becoming 2.
  for (const Renumbering& r : RenumberedSlots(preview))
    out += Format(text::kPlanRenumbered, SlotText(preview.input.entries, r.before).c_str(), r.after, r.before + 1,
                  r.after + 1) +
           "\n";
  return out;
}

// The places the run gives back to the image file; nothing on a drive
// that keeps them.
std::string RoomGivenBackLine(const TidyPreview& preview) {
  const std::vector<LbaRange> ranges = RangesToDiscard(preview);
  if (ranges.empty()) return {};
  std::string list;
  for (const LbaRange& r : ranges)
    list += Format("%sLBA %llu-%llu", list.empty() ? "" : ", ", ull(r.first), ull(r.last));
  // Summed before the conversion to MiB, so rounding down happens once and not for each range.
  const uint64_t sectors = SectorsOf(ranges);
  return Format(text::kPlanRoomGivenBack, list.c_str(), ull(sectors), MiB(sectors, preview.input.sectorSize)) + "\n";
}

}  // namespace

std::string PlanText(const TidyPreview& preview) {
  const uint8_t* entries = preview.input.entries;
  const uint32_t sectorSize = preview.input.sectorSize;
  std::string out;
  // 0 means that no rebuild is planned. PrimaryEnd() is the first LBA behind the primary, hence
  // the 1 taken off for the last one written.
  if (preview.primaryRebuiltFrom != 0)
    out += Format(text::kRepairPlanPrimary, ull(gpt::Geometry{sectorSize}.PrimaryEnd() - 1),
                  ull(preview.primaryRebuiltFrom)) +
           "\n";
  for (const PlannedMove& m : preview.plan.moves) {
    // A move back to its own place by way of a stop-over does not count as staying and is listed
    // as a move below.
    if (StaysInPlace(m)) {
      out += Format(text::kPlanKept, SlotText(entries, m.slot).c_str(), text::kKeptInPlace) + "\n";
      continue;
    }
    // Ranges include their last sector: source 2048 with count 100 reads 2048 to 2147.
    out += Format(text::kPlanMove, SlotText(entries, m.slot).c_str(), ull(m.source), ull(m.source + m.count - 1),
                  ull(m.destination), ull(m.destination + m.count - 1), MiB(m.count, sectorSize));
    // Goes on the same line as the move, so the line end is added only afterwards.
    if (m.stopOver) out += Format(text::kPlanStopOver, ull(*m.stopOver), ull(*m.stopOver + m.count - 1));
    out += "\n";
  }
  for (const KeptPartition& k : preview.plan.kept) {
    // Asked first, because with no room at all the text for BeyondRoom would name a room that does
    // not exist.
    const std::string reason = KeptForNoRoom(preview, k) ? text::kKeptNoRoom : ReasonText(k, sectorSize);
    out += Format(text::kPlanKept, SlotText(entries, k.slot).c_str(), reason.c_str()) + "\n";
  }
  if (preview.plan.nothingFitsInFront) out += std::string(text::kPlanNothingFitsInFront) + "\n";
  out += RenumberedLines(preview);
  out += BackupLines(preview);
  out += RoomLine(preview.roomBefore, text::kPlanRoomBefore, text::kPlanNoRoomBefore, sectorSize);
  out += RoomLine(preview.roomAfter, text::kPlanRoomAfter, text::kPlanNoRoomAfter, sectorSize);
  out += RoomGivenBackLine(preview);
  if (!preview.ChangesDrive()) out += std::string(text::kPlanNoChange) + "\n";
  return out;
}

std::string UndoPlanText(const UndoPreview& preview) {
  // These are the entries as they are now, before the undo, so each step's slot is the present one
  // and not the saved one.
  const uint8_t* entries = preview.run.input.entries;
  const uint32_t sectorSize = preview.run.input.sectorSize;
  std::string out;
  for (const UndoStep& step : preview.steps) {
    const std::string slot = SlotText(entries, step.slot);
    const ull fromLast = step.from + step.count - 1;
    const ull toLast = step.to + step.count - 1;
    if (step.sameBytes) {
      // Here the place the partition returns to comes first and its present place second, the
      // reverse of the move line below. No copy is listed, so size and stop-over are left out.
      out += Format(text::kUndoPlanSameBytes, slot.c_str(), ull(step.to), toLast, ull(step.from), fromLast) + "\n";
      continue;
    }
    out += Format(text::kUndoPlanMove, slot.c_str(), ull(step.from), fromLast, ull(step.to), toLast,
                  MiB(step.count, sectorSize));
    if (step.stopOver) out += Format(text::kPlanStopOver, ull(*step.stopOver), ull(*step.stopOver + step.count - 1));
    out += "\n";
  }
  out += RenumberedLines(preview.run);
  out += BackupLines(preview.run);
  if (preview.changesDrive) out += std::string(text::kUndoPlanTable) + "\n";
  out += RoomGivenBackLine(preview.run);
  // 0 means there is nothing to tell. Otherwise the line names the backup's LBA from the run's
  // header first, then the saved one.
  if (preview.savedBackupLba != 0) {
    const uint64_t backupLba = LoadLe64(preview.run.header.data() + gpt::kAlternateLbaOffset);
    out += Format(text::kUndoPlanBackupStays, ull(backupLba), ull(preview.savedBackupLba)) + "\n";
  }
  return out;
}

}  // namespace quillet
