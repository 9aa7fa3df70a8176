/*
 * Builds a tidy's plan from the loaded drive state without touching the drive. When sectors lie
 * behind the backup GPT, a copy of the header is first pointed at the last LBA and the tail room
 * is computed afresh. PlanTidy then works from that copy and room, so its limits match the drive
 * as it will be after the backup's move.
 */
#include "plan/tidy_preview.h"

#include <cstring>

#include "inspect/backup_place.h"
#include "inspect/tail_room.h"
#include "plan/backup_move_writes.h"

namespace quillet {
namespace {

RoomExtent Extent(uint64_t sectors, uint64_t last) {
  if (sectors == 0) return {};
  // Both ends are inclusive: 100 sectors ending at LBA 999 start at 900.
  return {last + 1 - sectors, last, sectors};
}

}  // namespace

void PlanBackupMoveToLastLba(const DriveState& s, TidyPreview& preview) {
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  // Taken from the loaded header because the next call changes preview.header, which an undo has
  // filled from its saved table.
  preview.oldBackupLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  PlaceBackupAtLastLba(preview.header.data(), lastLba, s.sectorSize);
  // The move's table holds the entries as loaded.
  preview.clearsOldBackupHeader =
      OldBackupHeaderInFreeSpace(preview.oldBackupLba, s.gptEntries.data(), lastLba, s.sectorSize);
  // Fitted on a copy, as the drive state must stay as loaded; only the answer is kept.
  auto mbrSector = s.mbrSector;
  preview.refitsProtectiveMbr = FitProtectiveMbr(mbrSector.data(), preview.oldBackupLba, lastLba);
}

TidyPreview PreviewTidy(const DriveState& s, uint32_t marginSectors) {
  TidyPreview preview;
  std::memcpy(preview.header.data(), s.gptHeader.data(), s.sectorSize);
  uint64_t roomSectors = s.tailRoomSectors;
  uint64_t roomLast = s.tailRoomLast;
  if (SectorsBehindBackup(s) > 0) {
    const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
    PlanBackupMoveToLastLba(s, preview);
    const TailRoom room = ComputeTailRoom(lastLba, s.sectorSize, s.alignMask, s.tailBase);
    roomSectors = room.sectors;
    roomLast = room.last;
  }

  // Read only after the possible move above, or the plan would get the old backup place and usable
  // end.
  const uint8_t* header = preview.header.data();
  const uint64_t alternateLba = LoadLe64(header + gpt::kAlternateLbaOffset);
  preview.input = PlanInput{s.gptEntries.data(),
                            s.alignSectors,
                            s.alignMask,
                            roomSectors,
                            roomLast,
                            marginSectors,
                            LoadLe64(header + gpt::kFirstUsableLbaOffset),
                            LoadLe64(header + gpt::kLastUsableLbaOffset),
                            gpt::Geometry{s.sectorSize}.BackupArrayLba(alternateLba),
                            uint64_t(s.totalSectors),
                            s.sectorSize};
  preview.plan = PlanTidy(preview.input);
  preview.tableKeepsLoadedEntries = preview.plan.moves.empty();
  preview.backupAsLoaded = s.backupGpt;
  preview.givesStorageBack = s.givesStorageBack;
  // When the backup moves, this already counts the room gained behind its old place.
  preview.roomBefore = Extent(roomSectors, roomLast);
  preview.roomAfter = Extent(preview.plan.tailRoomSectors, preview.plan.tailRoomLast);
  return preview;
}

}  // namespace quillet
