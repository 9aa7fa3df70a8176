// A power cut at any point of a tidy must leave a drive whose usable GPT
// (primary, else backup) describes every partition with its data intact, and
// from which quillet-cli tidy, run again, reaches the layout of a run that
// was never cut. A move whose destination overlaps its own source goes by
// way of a stop-over in free room, with a table naming it in between, so the
// same holds. Where no room for a stop-over exists the partition keeps its
// place: no table could describe its data in the middle of such a move.
#include "power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "common/byte_order.h"
#include "disk_image.h"
#include "drive/drive_map.h"
#include "drive/posix_drive.h"
#include "recording_services.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "temp_folder.h"
#include "testing/recording_drive.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "ui/dialog_core.h"

namespace quillet::test {
namespace {

constexpr auto M = MiBSectors;

struct Scenario {
  const char* name;
  uint32_t sectorSize;
  uint64_t imageMiB;
  std::vector<GptPartition> parts;  // in slot order
  const char* margin;
  bool overlapping;  // a move's destination overlaps its own source
  bool keepsPlace;   // no room for a stop-over: the partition keeps its place and nothing changes
  // The image grows to this size after its table is written, and the tidy
  // moves the backup GPT to the new end (0: the image keeps its size).
  uint64_t grownMiB = 0;
};

std::ostream& operator<<(std::ostream& os, const Scenario& s) { return os << s.name; }

// The tail moves need a room of at least 99 MiB, hence images of 136 MiB
// (sparse files; only the partitions hold data).
std::vector<GptPartition> FrontAndTail(uint32_t ss) {
  return {{kBasicData, M(8, ss), M(24, ss) - 1, "data"},
          {kEsp, M(4, ss), M(7, ss) - 1, "esp"},
          {kOem, M(24, ss), M(32, ss) - 1, "oem1"},
          {kOem, M(32, ss), M(34, ss) - 1, "oem2"}};
}

const Scenario kScenarios[] = {
    {"FrontAndTailMoves512", 512, 136, FrontAndTail(512), "0", false, false},
    {"FrontAndTailMoves4096", 4096, 136, FrontAndTail(4096), "0", false, false},
    {"TailMovesWithMargin512",
     512,
     136,
     {{kBasicData, M(2, 512), M(22, 512) - 1, "data"},
      {kOem, M(22, 512), M(26, 512) - 1, "oem"},
      {kEsp, M(26, 512), M(28, 512) - 1, "esp"}},
     "2",
     false,
     false},
    // The ESP at 2 MiB moves down to 1 MiB, onto most of itself, by way of
    // a stop-over in the free room behind the data partition.
    {"OverlappingFrontMove512",
     512,
     24,
     {{kBasicData, M(8, 512), M(16, 512) - 1, "data"}, {kEsp, M(2, 512), M(6, 512) - 1, "esp"}},
     "0",
     true,
     false},
    {"OverlappingFrontMove4096",
     4096,
     24,
     {{kBasicData, M(8, 4096), M(16, 4096) - 1, "data"}, {kEsp, M(2, 4096), M(7, 4096) - 1, "esp"}},
     "0",
     true,
     false},
    // The same with the data partition up to the backup GPT: no room for a
    // stop-over, so the ESP keeps its place.
    {"OverlappingFrontMoveNoStopOver512",
     512,
     24,
     {{kBasicData, M(8, 512), M(24, 512) - 34, "data"}, {kEsp, M(2, 512), M(6, 512) - 1, "esp"}},
     "0",
     false,
     true},
    {"OverlappingFrontMoveNoStopOver4096",
     4096,
     24,
     {{kBasicData, M(8, 4096), M(24, 4096) - 6, "data"}, {kEsp, M(2, 4096), M(7, 4096) - 1, "esp"}},
     "0",
     false,
     true},
    // The room is 500 sectors more than the OEM partition and its 99 MiB
    // margin need, so the start of its new place, rounded down to 1 MiB,
    // falls below the room, into the partition itself. Every stop-over lies
    // in the room above the partitions, from where the tidy run again would
    // plan another layout: the OEM partition keeps its place.
    {"OverlappingTailMoveNoStopOver512",
     512,
     136,
     {{kBasicData, M(1, 512), 64035, "data"}, {kOem, 64036, 68631, "oem"}},
     "99",
     false,
     true},
    // Drives that grew after their table was written, tidied with the backup
    // GPT moved to the new end: the new backup goes first, so a cut while
    // the primary is rewritten leaves a valid backup at the last LBA.
    {"GrownFrontAndTailMoves512", 512, 40, FrontAndTail(512), "0", false, false, 150},
    {"GrownFrontAndTailMoves4096", 4096, 40, FrontAndTail(4096), "0", false, false, 150},
    // The tail move above, on a drive grown from 40 MiB: the backup moves
    // to the new end, the OEM partition keeps its place.
    {"GrownOverlappingTailMove512",
     512,
     40,
     {{kBasicData, M(1, 512), 64035, "data"}, {kOem, 64036, 68631, "oem"}},
     "99",
     false,
     false,
     136},
};

class PowerCut : public ::testing::TestWithParam<Scenario> {};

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

TEST_P(PowerCut, EveryCutPointLeavesTheDataFindableAndARerunConverges) {
  const Scenario& sc = GetParam();
  DiskImage img(sc.imageMiB << 20, sc.sectorSize);
  const std::vector<GptPartition>& parts = sc.parts;
  img.WriteGpt(parts);
  for (size_t i = 0; i < parts.size(); ++i)
    img.FillPattern(parts[i].start, parts[i].end - parts[i].start + 1, uint32_t(i + 1));
  const uint64_t imageMiB = sc.grownMiB ? sc.grownMiB : sc.imageMiB;
  const uint64_t oldAlternate = img.LastLba();
  img.Grow(imageMiB << 20);
  const std::vector<uint8_t> original = img.Read(0, size_t(imageMiB << 20));
  DiskImage before(imageMiB << 20, sc.sectorSize);
  CopyImage(img.Path(), before.Path());
  const PartitionBytes beforeBytes = SnapshotPartitions(before);

  RecordingServices ui;
  PosixDriveOpener real(sc.sectorSize);
  RecordingDriveOpener recording(real);
  TempFolder backups;
  DialogCore core(ui, recording, DriveMap::FromPaths({img.Path()}), backups.Path());
  core.OnInitDialog();
  ASSERT_TRUE(ui.messages.empty());
  ui.SetControlText(kIdMarginList, sc.margin);
  recording.Clear();
  core.OnTidy();  // a grown drive's question is answered yes
  if (sc.keepsPlace) {
    EXPECT_EQ(ui.Texts().back(), text::kNothingChanged);
    EXPECT_TRUE(recording.Writes().empty());
    EXPECT_TRUE(img.Read(0, size_t(imageMiB << 20)) == original);
    std::cout << "[power-cut] " << sc.name << ": the partition keeps its place, nothing is written\n";
    return;
  }
  ASSERT_EQ(ui.Texts().back(), text::kTidyDone);

  const std::vector<uint8_t> final = img.Read(0, size_t(imageMiB << 20));
  const auto after = FindUsableGpt(final, sc.sectorSize);
  ASSERT_TRUE(after && after->primary);
  if (sc.grownMiB) {
    EXPECT_EQ(ui.messages.front().buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(LoadLe64(final.data() + sc.sectorSize + gpt::kAlternateLbaOffset), img.LastLba());
    EXPECT_NE(oldAlternate, img.LastLba());
  }
  bool overlapping = false;
  for (int slot = 0; slot < int(parts.size()); ++slot) {
    const uint8_t* e = gpt::Entry(after->entries.data(), slot);
    for (const GptPartition& p : parts) {
      const uint64_t start = gpt::StartingLba(e), end = gpt::EndingLba(e);
      if (end - start == p.end - p.start && start != p.start && start <= p.end && p.start <= end) overlapping = true;
    }
  }
  EXPECT_EQ(overlapping, sc.overlapping);

  // Each cut drive, written to a file, is tidied once more by quillet-cli
  // with the same margin and options.
  const TidyArgs args{QUILLET_CLI, sc.margin, sc.grownMiB != 0, sc.sectorSize == 512 ? 0u : sc.sectorSize};
  const TidyLayout uninterrupted = LayoutOf(args, img.Path(), img);
  DiskImage cut(imageMiB << 20, sc.sectorSize);
  const Rerun rerun = [&](const std::vector<uint8_t>& image) {
    CopyImage(before.Path(), cut.Path());
    WriteDifferences(original, image, cut);
    return WhyNotConverged(args, cut.Path(), cut, uninterrupted, beforeBytes);
  };
  const CutSummary summary =
      SimulatePowerCuts(original, recording.Writes(), recording.FlushPoints(), sc.sectorSize, rerun);
  std::cout << "[power-cut] " << sc.name << ": " << recording.Writes().size() << " writes, " << summary.tried
            << " cut points tried, " << summary.survived << " survived, " << summary.recoverable
            << " recoverable with a record of flushed writes, " << summary.converged << " converged when run again\n";
  for (const CutOutcome& o : summary.outcomes) {
    if (!o.survived) std::cout << "[power-cut]   lost at " << o.where << ": " << o.why << "\n";
    EXPECT_TRUE(o.survived) << o.where << ": " << o.why;
    EXPECT_TRUE(o.converged) << o.where << ", run again: " << o.whyNot;
  }
  EXPECT_GT(summary.tried, 10);
}

INSTANTIATE_TEST_SUITE_P(Tidy, PowerCut, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
