// A power cut at any point of a tidy, or of the undo of one, must leave a
// drive whose usable GPT (primary, else backup) describes every partition
// with its data intact, and from which quillet-cli, the same command run
// again, reaches the layout of a run that was never cut. A move whose destination overlaps its own source goes by
// way of a stop-over in free room, with a table naming it in between, so the
// same holds. Where no room for a stop-over exists the partition keeps its
// place: no table could describe its data in the middle of such a move.
#include "power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "agreeing_undo_request.h"
#include "child_process.h"
#include "common/byte_order.h"
#include "disk_image.h"
#include "drive/drive_map.h"
#include "drive/posix_drive.h"
#include "inspect/drive_loading.h"
#include "recorded_run.h"
#include "recording_services.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "temp_folder.h"
#include "testing/recording_drive.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "tidy_scenario.h"
#include "ui/dialog_core.h"
#include "write/table_backup_file.h"

namespace quillet::test {
namespace {

constexpr auto M = MiBSectors;

// The tail moves need a room of at least 99 MiB, hence images of 136 MiB
// (sparse files; only the partitions hold data).
std::vector<GptPartition> FrontAndTail(uint32_t ss) {
  return {{kBasicData, M(8, ss), M(24, ss) - 1, "data"},
          {kEsp, M(4, ss), M(7, ss) - 1, "esp"},
          {kOem, M(24, ss), M(32, ss) - 1, "oem1"},
          {kOem, M(32, ss), M(34, ss) - 1, "oem2"}};
}

// The ESP at 2 MiB moves down to 1 MiB, onto most of itself, by way of a
// stop-over in the free room behind the data partition; `dataEnd` is the
// data partition's last LBA.
std::vector<GptPartition> OverlappingFront(uint32_t ss, uint64_t espEndMiB, uint64_t dataEnd) {
  return {{kBasicData, M(8, ss), dataEnd, "data"}, {kEsp, M(2, ss), M(espEndMiB, ss) - 1, "esp"}};
}

// Both: the ESP moves onto its own sectors, the OEM partitions to the end.
std::vector<GptPartition> OverlappingFrontAndTail(uint32_t ss) {
  std::vector<GptPartition> parts = FrontAndTail(ss);
  parts[1] = {kEsp, M(2, ss), M(6, ss) - 1, "esp"};
  return parts;
}

// Drives whose backup GPT does not stand at the last LBA, tidied by
// quillet-cli without --move-backup-to-end: a Windows disk copied onto one
// of 136 MiB, and a drive of 4096-byte sectors with its backup GPT halfway
// in. Each ESP moves onto half of itself.
const TidyScenario kGrownNoBackupMove = {.name = "GrownNoBackupMove512",
                                         .sectorSize = 512,
                                         .imageMiB = 24,
                                         .sgdisk = WindowsLayout(true),
                                         .margin = "0",
                                         .grownMiB = 136,
                                         .overlapping = true,
                                         .viaCli = true};
const TidyScenario kMidDiskBackup = {.name = "MidDiskBackup4096",
                                     .sectorSize = 4096,
                                     .imageMiB = 24,
                                     .parts = OverlappingFront(4096, 7, M(16, 4096) - 1),
                                     .margin = "0",
                                     .grownMiB = 48,
                                     .overlapping = true,
                                     .viaCli = true};

// The Windows disk copied onto a drive whose last LBA still holds the
// backup GPT of the table it had before.
const TidyScenario kGrownOverFormerTable = {.name = "GrownOverFormerTable512",
                                            .sectorSize = 512,
                                            .imageMiB = 24,
                                            .sgdisk = WindowsLayout(true),
                                            .margin = "0",
                                            .grownMiB = 136,
                                            .formerBackupAtEnd = true,
                                            .overlapping = true,
                                            .viaCli = true};

const TidyScenario kScenarios[] = {
    {.name = "FrontAndTailMoves512", .sectorSize = 512, .imageMiB = 136, .parts = FrontAndTail(512), .margin = "0"},
    {.name = "FrontAndTailMoves4096", .sectorSize = 4096, .imageMiB = 136, .parts = FrontAndTail(4096), .margin = "0"},
    {.name = "TailMovesWithMargin512",
     .sectorSize = 512,
     .imageMiB = 136,
     .parts = {{kBasicData, M(2, 512), M(22, 512) - 1, "data"},
               {kOem, M(22, 512), M(26, 512) - 1, "oem"},
               {kEsp, M(26, 512), M(28, 512) - 1, "esp"}},
     .margin = "2"},
    {.name = "OverlappingFrontMove512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = OverlappingFront(512, 6, M(16, 512) - 1),
     .margin = "0",
     .overlapping = true},
    {.name = "OverlappingFrontMove4096",
     .sectorSize = 4096,
     .imageMiB = 24,
     .parts = OverlappingFront(4096, 7, M(16, 4096) - 1),
     .margin = "0",
     .overlapping = true},
    // The same with the data partition up to the backup GPT: no room for a
    // stop-over, so the ESP keeps its place.
    {.name = "OverlappingFrontMoveNoStopOver512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = OverlappingFront(512, 6, M(24, 512) - 34),
     .margin = "0",
     .keepsPlace = true},
    {.name = "OverlappingFrontMoveNoStopOver4096",
     .sectorSize = 4096,
     .imageMiB = 24,
     .parts = OverlappingFront(4096, 7, M(24, 4096) - 6),
     .margin = "0",
     .keepsPlace = true},
    // The room is 500 sectors more than the OEM partition and its 99 MiB
    // margin need, so the start of its new place, rounded down to 1 MiB,
    // falls below the room, into the partition itself. Every stop-over lies
    // in the room above the partitions, from where the tidy run again would
    // plan another layout: the OEM partition keeps its place.
    {.name = "OverlappingTailMoveNoStopOver512",
     .sectorSize = 512,
     .imageMiB = 136,
     .parts = {{kBasicData, M(1, 512), 64035, "data"}, {kOem, 64036, 68631, "oem"}},
     .margin = "99",
     .keepsPlace = true},
    // Drives that grew after their table was written, tidied with the backup
    // GPT moved to the new end: the new backup goes first, so a cut while
    // the primary is rewritten leaves a valid backup at the last LBA.
    {.name = "GrownFrontAndTailMoves512",
     .sectorSize = 512,
     .imageMiB = 40,
     .parts = FrontAndTail(512),
     .margin = "0",
     .grownMiB = 150,
     .moveBackup = true},
    {.name = "GrownFrontAndTailMoves4096",
     .sectorSize = 4096,
     .imageMiB = 40,
     .parts = FrontAndTail(4096),
     .margin = "0",
     .grownMiB = 150,
     .moveBackup = true},
    // The tail move above, on a drive grown from 40 MiB: the backup moves
    // to the new end, the OEM partition keeps its place.
    {.name = "GrownOverlappingTailMove512",
     .sectorSize = 512,
     .imageMiB = 40,
     .parts = {{kBasicData, M(1, 512), 64035, "data"}, {kOem, 64036, 68631, "oem"}},
     .margin = "99",
     .grownMiB = 136,
     .moveBackup = true},
    // The undo of a tidy whose ESP moved onto its own sectors: it moves back
    // onto them, by way of a stop-over.
    {.name = "UndoOverlappingFrontMove512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = OverlappingFront(512, 6, M(16, 512) - 1),
     .margin = "0",
     .undo = true,
     .overlapping = true},
    {.name = "UndoOverlappingFrontMove4096",
     .sectorSize = 4096,
     .imageMiB = 24,
     .parts = OverlappingFront(4096, 7, M(16, 4096) - 1),
     .margin = "0",
     .undo = true,
     .overlapping = true},
    // The same on a grown drive with the OEM partitions moved to the end and
    // the backup GPT to the last LBA, where the undo leaves it.
    {.name = "UndoGrownFrontAndTailMoves512",
     .sectorSize = 512,
     .imageMiB = 40,
     .parts = OverlappingFrontAndTail(512),
     .margin = "0",
     .grownMiB = 150,
     .moveBackup = true,
     .undo = true,
     .overlapping = true},
    // Tidied with the backup GPT left at the old end: the undo moves it to
    // the last LBA before it writes the primary, so that a primary cut
    // short leaves a valid copy where firmware looks.
    {.name = "UndoGrownBackupLeftAtTheOldEnd512",
     .sectorSize = 512,
     .imageMiB = 40,
     .parts = OverlappingFrontAndTail(512),
     .margin = "0",
     .grownMiB = 150,
     .undo = true,
     .overlapping = true},
    // Those two, and the undo of their tidy.
    kGrownNoBackupMove,
    UndoOf(kGrownNoBackupMove, "UndoGrownNoBackupMove512"),
    kMidDiskBackup,
    UndoOf(kMidDiskBackup, "UndoMidDiskBackup4096"),
    kGrownOverFormerTable,
    UndoOf(kGrownOverFormerTable, "UndoGrownOverFormerTable512"),
};

class PowerCut : public ::testing::TestWithParam<TidyScenario> {};

// Prints a row's figures and the states lost or not converged, and fails
// the test for each of those.
void ExpectAllHeld(const char* row, const std::string& run, const char* states, const CutSummary& summary) {
  std::cout << "[power-cut] " << row << ": " << run << summary.tried << " " << states << " tried, " << summary.survived
            << " intact (" << Percent(summary.survived, summary.tried) << "), " << summary.recoverable
            << " recoverable with a record of flushed writes, " << summary.converged << " converged when run again ("
            << Percent(summary.converged, summary.tried) << ")\n";
  for (const CutOutcome& o : summary.outcomes) {
    if (!o.survived) std::cout << "[power-cut]   lost at " << o.where << ": " << o.why << "\n";
    EXPECT_TRUE(o.survived) << o.where << ": " << o.why;
    EXPECT_TRUE(o.converged) << o.where << ", run again: " << o.whyNot;
  }
}

// Writes into `file`, a copy of the image `original` was read from, the
// places where `image` differs from it.
void WriteDifferences(const std::vector<uint8_t>& original, const std::vector<uint8_t>& image, const DiskImage& file) {
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < image.size(); at += kChunk) {
    const size_t n = std::min(kChunk, image.size() - at);
    if (std::memcmp(&original[at], &image[at], n) != 0)
      file.Write(at, std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + n)));
  }
}

// Whether a partition, known by its unique GUID, moved from its place in
// `before` onto part of it in `after`.
bool MovedOntoItself(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  for (int i = 0; i < gpt::kEntries; ++i) {
    const uint8_t* b = gpt::Entry(before.data(), i);
    for (int j = 0; !gpt::IsEmpty(b) && j < gpt::kEntries; ++j) {
      const uint8_t* a = gpt::Entry(after.data(), j);
      if (gpt::IsEmpty(a) || std::memcmp(a + gpt::kUniqueGuidOffset, b + gpt::kUniqueGuidOffset, 16) != 0) continue;
      if (gpt::StartingLba(a) != gpt::StartingLba(b) && gpt::StartingLba(a) <= gpt::EndingLba(b) &&
          gpt::StartingLba(b) <= gpt::EndingLba(a))
        return true;
    }
  }
  return false;
}

// The undo from `savedTable`, run in the process through `opener`.
TidyEnd UndoInProcess(DriveOpener& opener, const std::string& path, const std::string& savedTable) {
  DriveState s;
  if (!LoadDrive(s, opener, path)) return TidyEnd::NotLoaded;
  const Result<std::vector<uint8_t>> bytes = ReadBackupFile(savedTable);
  if (!bytes) return TidyEnd::NotLoaded;
  const Result<SavedTable> saved = ParseTableBackup(bytes.value());
  if (!saved) return TidyEnd::NotLoaded;
  AgreeingUndoRequest request;
  return Undo(s, opener, saved.value(), request).end;
}

TEST_P(PowerCut, EveryCutPointLeavesTheDataFindableAndARerunConverges) {
  const TidyScenario& sc = GetParam();
  const std::unique_ptr<DiskImage> made = MakeScenarioImage(sc);
  const DiskImage& img = *made;
  const size_t imageBytes = size_t(sc.DriveMiB() << 20);
  const PartitionBytes beforeBytes = SnapshotPartitions(img);
  const std::vector<uint8_t> untidied = ReadTable(img).entries;
  const uint64_t oldAlternate = LoadLe64(img.Read(sc.sectorSize, sc.sectorSize).data() + gpt::kAlternateLbaOffset);
  // An undo is cut on the drive an uninterrupted tidy left.
  const TempFile savedTable;
  if (sc.undo) TidyBeforeUndo(sc, img.Path(), savedTable.path);
  const std::vector<uint8_t> original = img.Read(0, imageBytes);
  DiskImage before(imageBytes, sc.sectorSize);
  CopyImage(img.Path(), before.Path());

  const TidyArgs args = ScenarioArgs(sc, sc.undo ? savedTable.path : std::string());
  RecordingServices ui;
  PosixDriveOpener real(sc.sectorSize);
  RecordingDriveOpener recording(real);
  RecordedRun cli;
  if (sc.viaCli) {
    cli = RunRecordingWrites(TidyArgv(args, img.Path()), img.Path());
    ASSERT_EQ(cli.result.exitCode, 0) << cli.result.err;
  } else if (sc.undo) {
    ASSERT_EQ(UndoInProcess(recording, img.Path(), savedTable.path), TidyEnd::Done);
  } else {
    TempFolder backups;
    DialogCore core(ui, recording, DriveMap::FromPaths({img.Path()}), backups.Path());
    core.OnInitDialog();
    ASSERT_TRUE(ui.messages.empty());
    ui.SetControlText(kIdMarginList, sc.margin);
    recording.Clear();
    core.OnTidy();
    if (sc.keepsPlace) {
      EXPECT_EQ(ui.Texts().back(), text::kNothingChanged);
      EXPECT_TRUE(recording.Writes().empty());
      EXPECT_TRUE(img.Read(0, imageBytes) == original);
      std::cout << "[power-cut] " << sc.name << ": the partition keeps its place, nothing is written\n";
      return;
    }
    ASSERT_EQ(ui.Texts().back(), text::kTidyDone);
  }

  const std::vector<uint8_t> final = img.Read(0, imageBytes);
  if (sc.viaCli) {
    // A record with a gap would replay states no run can leave.
    std::vector<uint8_t> replayed = original;
    for (const RecordedWrite& w : cli.writes)
      std::copy(w.data.begin(), w.data.end(), replayed.begin() + long(w.offset));
    ASSERT_TRUE(replayed == final) << "the writes recorded are not all the run wrote";
  }
  const auto after = FindUsableGpt(final, sc.sectorSize);
  ASSERT_TRUE(after && after->primary);
  // The backup GPT stands at the new end; an undo leaves it there.
  if (sc.grownMiB) {
    EXPECT_EQ(LoadLe64(final.data() + sc.sectorSize + gpt::kAlternateLbaOffset), img.LastLba());
    EXPECT_NE(oldAlternate, img.LastLba());
  }
  if (sc.undo) {
    EXPECT_TRUE(after->entries == untidied) << "the undo puts back the table as saved";
  }
  EXPECT_EQ(MovedOntoItself(FindUsableGpt(original, sc.sectorSize)->entries, after->entries), sc.overlapping);

  // Each cut drive, written to a file, is tidied (or undone) once more by
  // quillet-cli with the same options.
  const TidyLayout uninterrupted = LayoutOf(args, img.Path(), img);
  DiskImage cut(imageBytes, sc.sectorSize);
  const Rerun rerun = [&](const std::vector<uint8_t>& image) {
    CopyImage(before.Path(), cut.Path());
    WriteDifferences(original, image, cut);
    return WhyNotConverged(args, cut.Path(), cut, uninterrupted, beforeBytes);
  };
  const std::vector<RecordedWrite>& writes = sc.viaCli ? cli.writes : recording.Writes();
  const std::vector<size_t>& flushes = sc.viaCli ? cli.flushPoints : recording.FlushPoints();
  const CutSummary summary = SimulatePowerCuts(original, writes, flushes, sc.sectorSize, rerun);
  ExpectAllHeld(sc.name, std::to_string(writes.size()) + " writes, ", "cut points", summary);
  EXPECT_GT(summary.tried, 10);

  const CutSummary crashes = SimulateCrashStates(original, writes, flushes, sc.sectorSize, rerun);
  ExpectAllHeld(sc.name, std::to_string(flushes.size()) + " flushes, ", "crash states", crashes);
}

INSTANTIATE_TEST_SUITE_P(Tidy, PowerCut, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
