#include "plan/undo_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/guid.h"
#include "common/text.h"
#include "gpt/header_compare.h"
#include "inspect/backup_place.h"
#include "inspect/gpt_report.h"
#include "plan/duplicate_guids.h"
#include "plan/staging_area.h"
#include "res/messages.h"

namespace quillet {
namespace {

bool Overlap(uint64_t a, uint64_t aCount, uint64_t b, uint64_t bCount) { return a < b + bCount && b < a + aCount; }

bool SameGuid(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a + gpt::kUniqueGuidOffset, b + gpt::kUniqueGuidOffset, 16) == 0;
}

// A name from the disk in a line of its own: no control character may split it.
std::string Name(const uint8_t* entry) { return ControlsEscaped(GptEntryName(entry)); }

// The current slot of the partition with `entry`'s unique GUID; none when gone.
std::optional<int> FindByGuid(const uint8_t* entries, const uint8_t* entry) {
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(e) && SameGuid(e, entry)) return slot;
  }
  return std::nullopt;
}

// Whether the backup GPT stays at the drive's last LBA, where it is now,
// while the saved table had it in front of there: the drive had grown and
// the tidy moved the backup to its end. sgdisk --load-backup puts it there
// too, firmware looks for it there while the primary is rewritten, and back
// at the old end it would lie where the tidy may have moved a partition.
bool BackupStaysAtEnd(const DriveState& s, const uint8_t* savedHeader) {
  const uint64_t now = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  return s.totalSectors > 0 && now == uint64_t(s.totalSectors) - 1 &&
         LoadLe64(savedHeader + gpt::kAlternateLbaOffset) < now;
}

// The saved header with its CRCs left out must be the one loaded: the disk,
// its geometry and its backup's place (or the last LBA the backup moved to).
void CheckIdentity(const DriveState& s, const SavedTable& saved, std::vector<std::string>& reasons) {
  const uint8_t* now = s.gptHeader.data();
  const uint8_t* then = saved.primaryHeader.data();
  if (std::memcmp(now + gpt::kDiskGuidOffset, then + gpt::kDiskGuidOffset, 16) != 0) {
    reasons.push_back(Format(text::kUndoOtherDisk, GuidText(then + gpt::kDiskGuidOffset).c_str()));
    return;
  }
  const uint64_t backupThen = LoadLe64(then + gpt::kAlternateLbaOffset);
  const uint64_t backupNow = LoadLe64(now + gpt::kAlternateLbaOffset);
  const bool staysAtEnd = BackupStaysAtEnd(s, then);
  const uint64_t lastUsableThen = LoadLe64(then + gpt::kLastUsableLbaOffset);
  const uint64_t lastUsableNow = LoadLe64(now + gpt::kLastUsableLbaOffset);
  // With the backup at the end the usable area only grew: every saved place lies in it.
  const bool sameGeometry = LoadLe64(then + gpt::kFirstUsableLbaOffset) == LoadLe64(now + gpt::kFirstUsableLbaOffset) &&
                            (staysAtEnd ? lastUsableThen <= lastUsableNow : lastUsableThen == lastUsableNow) &&
                            backupThen < uint64_t(s.totalSectors) && s.sectorSize >= kBackupBlockBytes;
  if (backupThen != backupNow && !staysAtEnd && backupThen < uint64_t(s.totalSectors))
    reasons.push_back(
        Format(text::kUndoBackupPlaceDiffers, (unsigned long long)backupThen, (unsigned long long)backupNow));
  else if (!sameGeometry)
    reasons.push_back(text::kUndoGeometryDiffers);
}

// The GPT areas no saved place may touch: the primary's, and a backup's
// where it stands now, where it stood when the table was saved, and at the
// last LBA, where firmware looks for it and where the run may move it.
std::vector<LbaRange> GptAreas(const DriveState& s, const SavedTable& saved) {
  const gpt::Geometry geometry{s.sectorSize};
  const uint64_t arraySectors = geometry.ArraySectors();
  const uint64_t primaryArrayLba = LoadLe64(s.gptHeader.data() + gpt::kEntryLbaOffset);
  std::vector<LbaRange> areas{{0, std::max<uint64_t>(primaryArrayLba + arraySectors, geometry.PrimaryEnd()) - 1}};
  for (const uint64_t backupLba :
       {LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset),
        LoadLe64(saved.primaryHeader.data() + gpt::kAlternateLbaOffset), uint64_t(s.totalSectors) - 1})
    if (backupLba >= arraySectors) areas.push_back({geometry.BackupArrayLba(backupLba), backupLba});
  return areas;
}

// Every saved place must lie on the drive, clear of the GPT areas and in the
// usable area of the saved header: the run would otherwise find it only when
// its write fails, or write a table over one of its own.
void CheckSavedPlaces(const DriveState& s, const SavedTable& saved, std::vector<std::string>& reasons) {
  using ull = unsigned long long;
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  const uint64_t firstUsable = LoadLe64(saved.primaryHeader.data() + gpt::kFirstUsableLbaOffset);
  const uint64_t lastUsable = LoadLe64(saved.primaryHeader.data() + gpt::kLastUsableLbaOffset);
  const std::vector<LbaRange> areas = GptAreas(s, saved);
  for (int i = 0; i < gpt::kEntries; ++i) {
    const uint8_t* e = gpt::Entry(saved.entries.data(), i);
    if (gpt::IsEmpty(e)) continue;
    const uint64_t first = gpt::StartingLba(e);
    const uint64_t last = gpt::EndingLba(e);
    if (last < first || last > lastLba) {
      reasons.push_back(Format(text::kUndoSavedBeyondDrive, i, Name(e).c_str(), ull(first), ull(last), ull(lastLba)));
      continue;
    }
    const auto area =
        std::find_if(areas.begin(), areas.end(), [&](const LbaRange& a) { return first <= a.last && a.first <= last; });
    if (area != areas.end())
      reasons.push_back(Format(text::kUndoSavedOverGptArea, i, Name(e).c_str(), ull(first), ull(last), ull(area->first),
                               ull(area->last)));
    else if (first < firstUsable || last > lastUsable)
      reasons.push_back(Format(text::kUndoSavedOutsideUsable, i, Name(e).c_str(), ull(first), ull(last),
                               ull(firstUsable), ull(lastUsable)));
  }
}

// Matching by unique GUID needs each one once, in the file and on the drive.
void CheckGuidsUnique(const DriveState& s, const SavedTable& saved, std::vector<std::string>& reasons) {
  for (std::string& line : DuplicateGuidLines(saved.entries.data(), text::kUndoSavedDuplicateGuid))
    reasons.push_back(std::move(line));
  for (std::string& line : DuplicateGuidLines(s.gptEntries.data(), text::kDuplicateUniqueGuid))
    reasons.push_back(std::move(line));
}

// A partition the saved table lacks (made after the tidy, say in the room
// it freed) would vanish from the table the undo writes: never silently.
void CheckCurrentPartitionsSaved(const DriveState& s, const SavedTable& saved, std::vector<std::string>& reasons) {
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* c = gpt::Entry(s.gptEntries.data(), slot);
    if (gpt::IsEmpty(c) || FindByGuid(saved.entries.data(), c)) continue;
    reasons.push_back(Format(text::kUndoPartitionNotSaved, slot, Name(c).c_str(),
                             (unsigned long long)gpt::StartingLba(c), (unsigned long long)gpt::EndingLba(c)));
  }
}

// Matches each saved partition with the current one of its unique GUID:
// a step for each that moved, a reason for each that cannot go back.
// `taken` receives every current and saved place.
void MatchSavedPartitions(const DriveState& s, const SavedTable& saved, UndoPreview& p, std::vector<LbaRange>& taken,
                          std::vector<std::string>& reasons) {
  const uint8_t* current = s.gptEntries.data();
  for (int i = 0; i < gpt::kEntries; ++i) {
    const uint8_t* e = gpt::Entry(saved.entries.data(), i);
    if (gpt::IsEmpty(e)) continue;
    taken.push_back({gpt::StartingLba(e), gpt::EndingLba(e)});
    const std::optional<int> found = FindByGuid(current, e);
    if (!found) {
      reasons.push_back(Format(text::kUndoPartitionGone, i, Name(e).c_str()));
      continue;
    }
    const int slot = *found;
    const uint8_t* c = gpt::Entry(current, slot);
    const uint64_t count = gpt::EndingLba(e) - gpt::StartingLba(e) + 1;
    if (gpt::EndingLba(c) - gpt::StartingLba(c) + 1 != count) {
      reasons.push_back(Format(text::kUndoPartitionResized, slot, Name(c).c_str()));
      continue;
    }
    // Another partition where this one is to go back to.
    for (int other = 0; other < gpt::kEntries; ++other) {
      const uint8_t* o = gpt::Entry(current, other);
      if (other == slot || gpt::IsEmpty(o)) continue;
      if (Overlap(gpt::StartingLba(o), gpt::EndingLba(o) - gpt::StartingLba(o) + 1, gpt::StartingLba(e), count))
        reasons.push_back(Format(text::kUndoPlaceTaken, slot, Name(c).c_str(), (unsigned long long)gpt::StartingLba(e),
                                 (unsigned long long)gpt::EndingLba(e), other, Name(o).c_str()));
    }
    if (gpt::StartingLba(c) != gpt::StartingLba(e))
      p.steps.push_back({slot, gpt::StartingLba(c), gpt::StartingLba(e), count, false, std::nullopt});
  }
  CheckCurrentPartitionsSaved(s, saved, reasons);
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* c = gpt::Entry(current, slot);
    if (!gpt::IsEmpty(c)) taken.push_back({gpt::StartingLba(c), gpt::EndingLba(c)});
  }
}

// Compares each step's bytes at both places, and gives a step onto its own
// sectors a stop-over clear of every place either table names and of earlier
// stop-overs, so that a table naming it is a table a second undo finishes
// from.
// A failed read is the plan's end, with the read's failure.
std::optional<Failure> PlaceSteps(const DriveState& s, const SameBytesAnswer& sameBytes, UndoPreview& p,
                                  std::vector<LbaRange>& taken, std::vector<std::string>& reasons) {
  const uint8_t* header = s.gptHeader.data();
  const uint64_t firstUsable = LoadLe64(header + gpt::kFirstUsableLbaOffset);
  const uint64_t lastUsable = LoadLe64(header + gpt::kLastUsableLbaOffset);
  for (UndoStep& step : p.steps) {
    if (!reasons.empty()) break;
    // A move counts its sectors in 32 bits; the tidy never moves one as large.
    if (step.count > UINT32_MAX) {
      reasons.push_back(
          Format(text::kUndoPartitionTooLarge, step.slot, Name(gpt::Entry(s.gptEntries.data(), step.slot)).c_str()));
      continue;
    }
    const Result<bool> same = sameBytes(step.from, step.to, step.count);
    if (!same) return same.failure();
    step.sameBytes = same.value();
    if (step.sameBytes || !Overlap(step.from, step.count, step.to, step.count)) continue;
    step.stopOver = FindFreeRun(taken, firstUsable, lastUsable, step.count, s.alignSectors);
    if (!step.stopOver) {
      reasons.push_back(
          Format(text::kUndoNoStopOver, step.slot, Name(gpt::Entry(s.gptEntries.data(), step.slot)).c_str()));
      continue;
    }
    taken.push_back({*step.stopOver, *step.stopOver + step.count - 1});
  }
  return std::nullopt;
}

// The run of an undo that nothing refuses: the steps whose bytes differ as
// moves, and the saved table as the new one.
void BuildUndoRun(const DriveState& s, const SavedTable& saved, UndoPreview& p) {
  const uint8_t* header = s.gptHeader.data();
  TidyPreview& run = p.run;
  run.input.entries = s.gptEntries.data();
  run.input.sectorSize = s.sectorSize;
  run.input.totalSectors = uint64_t(s.totalSectors);
  run.input.alignSectors = s.alignSectors;
  run.input.alignMask = s.alignMask;
  run.input.firstUsableLba = LoadLe64(header + gpt::kFirstUsableLbaOffset);
  run.input.lastUsableLba = LoadLe64(header + gpt::kLastUsableLbaOffset);
  run.keepEntryOrder = true;
  run.rewritesBackupBeforeItsMove = true;
  std::memcpy(run.header.data(), saved.primaryHeader.data(), kBackupBlockBytes);
  if (BackupStaysAtEnd(s, saved.primaryHeader.data())) {
    p.savedBackupLba = LoadLe64(saved.primaryHeader.data() + gpt::kAlternateLbaOffset);
    // Every table the run writes, stop-overs included, keeps the backup where it is.
    for (const int field : {gpt::kAlternateLbaOffset, gpt::kLastUsableLbaOffset})
      std::memcpy(run.header.data() + field, header + field, 8);
  }
  run.plan.newEntries = saved.entries;
  // The plan names a backup out of step, which the run rewrites first.
  run.backupAsLoaded = s.backupGpt;
  run.givesStorageBack = s.givesStorageBack;
  for (const UndoStep& step : p.steps)
    if (!step.sameBytes)
      run.plan.moves.push_back({step.slot, step.from, step.to, uint32_t(step.count), step.stopOver, false});
  p.changesDrive = std::memcmp(saved.entries.data(), s.gptEntries.data(), gpt::kArrayBytes) != 0 ||
                   !SameHeaderBesidesCrc(run.header.data(), header, gpt::kHeaderImageBytes);
  // Firmware falls back to the copy at the last LBA only: a backup in front
  // of there moves first, as a step of its own with the entries as loaded,
  // so that a primary cut short while it is written leaves a valid table.
  const uint64_t backupNow = LoadLe64(header + gpt::kAlternateLbaOffset);
  const uint64_t lastLba = uint64_t(s.totalSectors) - 1;
  if (p.changesDrive && backupNow < lastLba) PlanBackupMoveToLastLba(s, run);
}

}  // namespace

std::unique_ptr<UndoPreview> PlanUndo(const DriveState& s, const SavedTable& saved, const SameBytesAnswer& sameBytes) {
  auto p = std::make_unique<UndoPreview>();
  std::vector<std::string> reasons;
  CheckIdentity(s, saved, reasons);
  std::vector<LbaRange> taken;  // every current and saved place, and the stop-overs chosen
  if (reasons.empty()) {
    CheckSavedPlaces(s, saved, reasons);
    CheckGuidsUnique(s, saved, reasons);
  }
  if (reasons.empty()) MatchSavedPartitions(s, saved, *p, taken, reasons);
  if (std::optional<Failure> readFailed = PlaceSteps(s, sameBytes, *p, taken, reasons)) {
    p->refused = std::move(readFailed);
    return p;
  }
  if (!reasons.empty()) {
    Failure refused{FailureCode::Refused, text::kUndoRefused, {}, {}};
    for (const std::string& r : reasons) refused.moreLines += (refused.moreLines.empty() ? "" : "\n") + r;
    p->refused = refused;
    return p;
  }
  BuildUndoRun(s, saved, *p);
  return p;
}

bool SameUndoSteps(const UndoPreview& a, const UndoPreview& b) {
  if (a.refused || b.refused || a.steps.size() != b.steps.size()) return false;
  for (size_t i = 0; i < a.steps.size(); ++i) {
    const UndoStep& x = a.steps[i];
    const UndoStep& y = b.steps[i];
    if (x.slot != y.slot || x.from != y.from || x.to != y.to || x.sameBytes != y.sameBytes || x.stopOver != y.stopOver)
      return false;
  }
  return true;
}

}  // namespace quillet
