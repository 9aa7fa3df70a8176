// A drive that grew after its table was written (dd onto a bigger disk, a
// grown image file) keeps its backup GPT at the old end. The tidy moves it
// to the last LBA first, without asking: the room at the end reaches up to
// the new backup, the new backup is written before the primary, and the old
// backup header is cleared unless a partition now holds that sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/text.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "present/outcome_lines.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "tidy/table_after_failure.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t M(uint64_t mib, uint32_t sectorSize) { return (mib << 20) / sectorSize; }

struct Grown {
  uint32_t sectorSize;
  uint64_t oldBytes;
  uint64_t newBytes;
  std::vector<GptPartition> parts;  // in slot order, each filled with a pattern
};

// Data first, an ESP behind it that goes to the front, an OEM partition
// behind that for which the room up to the old backup is too small; the
// drive grew from 160 to 300 MiB.
Grown MainLayout(uint32_t ss) {
  return {ss,
          160ull << 20,
          300ull << 20,
          {{kBasicData, M(8, ss), M(120, ss) - 1, "data"},
           {kEsp, M(120, ss), M(124, ss) - 1, "esp"},
           {kOem, M(124, ss), M(140, ss) - 1, "oem"}}};
}

// Nothing to move: the ESP is at the front and there is no OEM partition.
Grown NothingToMove(uint64_t newBytes) {
  return {512,
          40ull << 20,
          newBytes,
          {{kEsp, M(1, 512), M(5, 512) - 1, "esp"}, {kBasicData, M(5, 512), M(20, 512) - 1, "data"}}};
}

// The OEM partition's new place covers the old backup header: the drive grew
// by less than its size.
Grown OemOverOldBackup() {
  return {512,
          140ull << 20,
          210ull << 20,
          {{kBasicData, M(8, 512), M(20, 512) - 1, "data"}, {kOem, M(20, 512), M(100, 512) - 1, "oem"}}};
}

struct Prepared {
  explicit Prepared(const Grown& g) : img(g.oldBytes, g.sectorSize) {
    img.WriteGpt(g.parts);
    for (size_t i = 0; i < g.parts.size(); ++i)
      img.FillPattern(g.parts[i].start, g.parts[i].end - g.parts[i].start + 1, uint32_t(i + 1));
    oldAlternate = img.LastLba();
    img.Grow(g.newBytes);
    before = SnapshotPartitions(img);
    primaryBefore = img.ReadSectors(1, 1 + gpt::kArrayBytes / g.sectorSize);
  }
  uint64_t Header(int offset) const { return LoadLe64(img.ReadSectors(1, 1).data() + offset); }
  std::string Sha() const { return ShellOutput("sha256sum < " + img.Path()); }

  DiskImage img;
  uint64_t oldAlternate;
  PartitionBytes before;
  std::vector<uint8_t> primaryBefore;
};

// The plan's line for the backup's move from the old end to the last LBA.
std::string MoveLine(const Prepared& p) {
  return "バックアップGPT: LBA " + std::to_string(p.oldAlternate) + " → LBA " + std::to_string(p.img.LastLba());
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The header and both copies of a table whose backup stands at the last LBA,
// every partition holding its bytes.
void ExpectBackupAtEnd(const Prepared& p) {
  const uint64_t last = p.img.LastLba();
  EXPECT_EQ(p.Header(gpt::kAlternateLbaOffset), last);
  EXPECT_EQ(p.Header(gpt::kLastUsableLbaOffset), last - gpt::kArrayBytes / p.img.SectorSize() - 1);
  const TableOnDisk table = ReadTable(p.img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  EXPECT_EQ(table.entries, table.backupEntries);
  ExpectPartitionsIntact(p.img, p.before);
}

// The protective MBR covers the drive up to its last LBA, as sfdisk checks.
void ExpectProtectiveMbrFits(const Prepared& p) {
  const std::vector<uint8_t> mbr = p.img.ReadSectors(0, 1);
  EXPECT_EQ(LoadLe32(mbr.data() + mbr::kEntryOffset + mbr::kSectorCountOffset), p.img.LastLba());
  if (p.img.SectorSize() == 512) {
    const CommandResult sfdisk = RunCommand({"sfdisk", "--list", p.img.Path()});
    EXPECT_EQ(sfdisk.err.find("mismatch"), std::string::npos) << sfdisk.err;
  }
}

// The dialog asks nothing of the backup's place: its confirmation names the
// move, a cancel there writes nothing, and an OK moves the backup and the
// OEM partition into the room the drive grew by.
class ConfirmationAnswer : public ::testing::TestWithParam<MessageAnswer> {};

TEST_P(ConfirmationAnswer, TheDialogsConfirmationNamesTheMoveAndAsksNothingElse) {
  const MessageAnswer answer = GetParam();
  Prepared p(MainLayout(512));
  const std::string shaBefore = p.Sha();
  TestDialog d({p.img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.answers = {answer};
  d.core.OnTidy();

  ASSERT_FALSE(d.ui.messages.empty());
  EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
  EXPECT_NE(d.ui.messages[0].details.find("バックアップGPT: LBA 327679 → LBA 614399\n"), std::string::npos)
      << d.ui.messages[0].details;
  const uint64_t last = p.img.LastLba();
  if (answer == MessageAnswer::Cancel) {
    EXPECT_EQ(d.ui.messages.size(), 1u);
    EXPECT_EQ(p.Sha(), shaBefore);
    return;
  }
  EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
  EXPECT_EQ(TableExtents(p.img),
            (std::vector<Extent>{
                {1, M(1, 512), M(5, 512) - 1}, {0, M(8, 512), M(120, 512) - 1}, {2, M(283, 512), M(299, 512) - 1}}));
  ExpectBackupAtEnd(p);
  EXPECT_TRUE(AllZero(p.img.ReadSectors(p.oldAlternate, 1))) << "the old backup header is left";
  EXPECT_EQ(Shell("sgdisk -v " + p.img.Path() + " 2>&1 | grep -q 'No problems found'"), 0)
      << ShellOutput("sgdisk -v " + p.img.Path());
  EXPECT_LT(last - p.Header(gpt::kLastUsableLbaOffset), 64u);
}

INSTANTIATE_TEST_SUITE_P(BackupRelocation, ConfirmationAnswer,
                         ::testing::Values(MessageAnswer::Cancel, MessageAnswer::Ok),
                         [](const auto& info) { return info.param == MessageAnswer::Ok ? "Ok" : "Cancel"; });

// The order that keeps a valid GPT where firmware looks at every moment:
// the backup moves first, as a step of its own with the entries as loaded:
// the new backup at the end, flushed and read back, then the primary,
// flushed and read back, then the old header cleared and flushed. Only then
// does any data move, and the new table follows the flushed data.
TEST(BackupRelocation, WritesTheNewBackupThenThePrimaryThenClearsTheOldHeader) {
  Prepared p(MainLayout(512));
  TestDialog d({p.img.Path()});
  d.core.OnInitDialog();
  d.ui.SetControlText(kIdMarginList, "0");
  d.faulty.ClearLog();
  d.core.OnTidy();
  ASSERT_EQ(d.ui.Texts().back(), text::kTidyDone);

  const uint32_t ss = 512;
  const uint64_t last = p.img.LastLba();
  const DriveArea newBackup = DriveArea::Sectors(last - 32, last);
  const DriveArea primary = DriveArea::Sectors(1, 33);
  const DriveArea oldHeader = DriveArea::Sectors(p.oldAlternate, p.oldAlternate);
  const std::vector<DriveArea> data = {DriveArea::Sectors(M(1, ss), M(5, ss) - 1),
                                       DriveArea::Sectors(M(283, ss), M(299, ss) - 1)};
  const auto& log = d.faulty.Log();
  auto touches = [&](size_t i, DriveCall call, const DriveArea& area) {
    const DriveCallRecord& r = log[i];
    return r.call == call && area.Overlaps({r.offset, r.offset + r.bytes});
  };
  auto first = [&](DriveCall call, const DriveArea& area, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i)
      if (touches(i, call, area)) return i;
    return log.size();
  };
  auto lastOf = [&](DriveCall call, const DriveArea& area) {
    size_t found = log.size();
    for (size_t i = 0; i < log.size(); ++i)
      if (touches(i, call, area)) found = i;
    return found;
  };
  auto flushBetween = [&](size_t a, size_t b) {
    for (size_t i = a + 1; i < b; ++i)
      if (log[i].call == DriveCall::Flush) return true;
    return false;
  };

  size_t firstData = log.size(), lastData = 0;
  for (const DriveArea& a : data) {
    firstData = std::min(firstData, first(DriveCall::Write, a));
    lastData = std::max(lastData, lastOf(DriveCall::Write, a));
  }
  const size_t backupFirst = first(DriveCall::Write, newBackup);
  const size_t backupReadBack = first(DriveCall::Read, newBackup, backupFirst + 1);
  const size_t primaryFirst = first(DriveCall::Write, primary);
  const size_t primaryReadBack = first(DriveCall::Read, primary, primaryFirst + 1);
  const size_t primaryLast = lastOf(DriveCall::Write, primary);
  const size_t clear = first(DriveCall::Write, oldHeader);
  ASSERT_LT(clear, log.size());
  EXPECT_EQ(log[clear].bytes, ss);

  EXPECT_TRUE(flushBetween(backupFirst, backupReadBack));
  EXPECT_LT(backupReadBack, primaryFirst) << "the primary is written before the new backup is read back";
  EXPECT_TRUE(flushBetween(primaryFirst, primaryReadBack));
  EXPECT_LT(primaryReadBack, clear) << "the old header is cleared before the primary is read back";
  EXPECT_LT(clear, firstData) << "data moves before the backup's move is complete";
  EXPECT_TRUE(flushBetween(clear, firstData));
  EXPECT_LT(lastData, primaryLast);
  EXPECT_TRUE(flushBetween(lastData, primaryLast)) << "the moved data is not flushed before the table";
  EXPECT_EQ(first(DriveCall::Write, oldHeader, clear + 1), log.size());
}

struct LayoutRow {
  const char* name;
  Grown grown;
  bool oldHeaderCleared;  // else a partition or the new backup holds its sector
  bool slotsAsLoaded;     // nothing moves: the entry array stays as it was
};

void PrintTo(const LayoutRow& row, std::ostream* out) { *out << row.name; }

class RelocationLayouts : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(RelocationLayouts, TheBackupEndsAtTheLastLbaAndEveryPartitionKeepsItsBytes) {
  const LayoutRow& row = GetParam();
  Prepared p(row.grown);
  TestDialog d({p.img.Path()}, row.grown.sectorSize);
  d.core.OnInitDialog();
  d.ui.SetControlText(kIdMarginList, "0");
  d.core.OnTidy();
  EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
  ExpectBackupAtEnd(p);
  ExpectProtectiveMbrFits(p);
  const std::vector<uint8_t> oldHeader = p.img.ReadSectors(p.oldAlternate, 1);
  EXPECT_EQ(AllZero(oldHeader), row.oldHeaderCleared);
  if (row.slotsAsLoaded) {
    const std::vector<uint8_t> now = p.img.ReadSectors(2, gpt::kArrayBytes / row.grown.sectorSize);
    EXPECT_TRUE(std::equal(now.begin(), now.end(), p.primaryBefore.begin() + row.grown.sectorSize));
  }
  if (row.grown.sectorSize == 512) {
    EXPECT_EQ(Shell("sgdisk -v " + p.img.Path() + " 2>&1 | grep -q 'No problems found'"), 0)
        << ShellOutput("sgdisk -v " + p.img.Path());
  }
  // Loaded again, the plan moves the backup no more: it is at the end.
  d.ui.messages.clear();
  d.ui.answers = {MessageAnswer::Cancel};
  d.core.OnTidy();
  ASSERT_FALSE(d.ui.messages.empty());
  EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
  EXPECT_EQ(d.ui.messages[0].details.find(MoveLine(p)), std::string::npos) << d.ui.messages[0].details;
}

INSTANTIATE_TEST_SUITE_P(Grown, RelocationLayouts,
                         ::testing::Values(LayoutRow{"FrontAndTail512", MainLayout(512), true, false},
                                           LayoutRow{"FrontAndTail4096", MainLayout(4096), true, false},
                                           LayoutRow{"NothingToMove", NothingToMove(60ull << 20), true, true},
                                           // Grown by 32 sectors: the old header lies under the first
                                           // sector of the new backup array, which holds entries.
                                           LayoutRow{"GrownByLessThanTheBackup",
                                                     NothingToMove((40ull << 20) + 32 * 512), false, true},
                                           LayoutRow{"OemOverOldBackup", OemOverOldBackup(), false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure at each step of the relocation: the data stays where a valid
// table says, and the outcome names what the table on the drive is.
struct FaultRow {
  const char* name;
  DriveArea area;
  std::string message;
  const char* tableLine;  // the box's line on the table, or nullptr
  TableAfterFailure table;
  bool done;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

// A table write's message with the system's reason on a line of its own.
std::string WithEio(const char* message) { return std::string(message) + "\n" + std::strerror(EIO); }

constexpr uint64_t kLast = (300ull << 20) / 512 - 1;
constexpr uint64_t kOldAlternate = (160ull << 20) / 512 - 1;

const FaultRow kFaultRows[] = {
    {"NewBackupArray", DriveArea::Sectors(kLast - 32, kLast - 32), WithEio(text::kWriteGptEntriesFailed), nullptr,
     TableAfterFailure::Unchanged, false},
    {"PrimaryHeaderAfterTheNewBackup", DriveArea::Sectors(1, 1), WithEio(text::kWriteGptFailed), text::kTableBackupNew,
     TableAfterFailure::BackupNew, false},
    {"OldBackupHeader", DriveArea::Sectors(kOldAlternate, kOldAlternate),
     "元の位置にある古いバックアップGPTのヘッダを消去できませんでした。パーティションとGPTは整理後の状態です。\n" +
         std::string(std::strerror(EIO)),
     nullptr, TableAfterFailure::Unchanged, true},
    {"ProtectiveMbr", DriveArea::Sectors(0, 0),
     "保護MBRのサイズをディスクの末尾まで広げられませんでした。パーティションとGPTは整理後の状態です。\n" +
         std::string(std::strerror(EIO)),
     nullptr, TableAfterFailure::Unchanged, true},
    // The backup's move is a step of its own: a failure in the moves
    // after it leaves the loaded entries in both copies, the backup at the end.
    {"FirstDataWriteAfterTheBackupMoved", DriveArea::Sectors(M(1, 512), M(1, 512)),
     Format(text::kWritePartitionFailed, std::strerror(EIO)), text::kTableBackupMoved, TableAfterFailure::BackupMoved,
     false},
};

class RelocationFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(RelocationFault, LosesNothing) {
  const FaultRow& row = GetParam();
  Prepared p(MainLayout(512));
  TestDialog d({p.img.Path()});
  d.core.OnInitDialog();
  d.ui.SetControlText(kIdMarginList, "0");
  // Loading writes nothing, so the fault waits for the tidy.
  d.faulty.Arm(DriveFault::On(DriveCall::Write, row.area));
  d.core.OnTidy();
  const std::vector<std::string> texts = d.ui.Texts();
  ASSERT_GE(texts.size(), 2u);
  // A failed run's box ends with the table saved before its first write.
  EXPECT_EQ(texts[texts.size() - 1], row.message + (row.tableLine ? std::string("\n") + row.tableLine : "") +
                                         (row.done ? "" : d.SavedTableLine()));
  if (row.done) {
    EXPECT_EQ(texts[texts.size() - 2], text::kTidyDone);
    ExpectBackupAtEnd(p);
    return;
  }
  // Shown again as it now is, the drive offers the tidy that finishes the job.
  EXPECT_TRUE(d.tidyEnabled());
  const TableOnDisk table = ReadTable(p.img);
  ASSERT_TRUE(table.primaryValid);
  ExpectPartitionsIntact(p.img, table.entries, p.before);
  if (row.table == TableAfterFailure::BackupNew) {
    ASSERT_TRUE(table.backupValid);
    ExpectPartitionsIntact(p.img, table.backupEntries, p.before);
  }
  if (row.table == TableAfterFailure::BackupMoved) ExpectBackupAtEnd(p);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, RelocationFault, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line moves the backup with or without the option, which names
// the default; a run that only moves it counts as done, and the next finds
// nothing to do.
TEST(BackupRelocation, TheCommandLineMovesItWithOrWithoutTheOption) {
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option);
    Prepared p(NothingToMove(60ull << 20));
    std::vector<std::string> argv = {QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--yes", p.img.Path()};
    if (option) argv.insert(argv.begin() + 2, "--move-backup-to-end");
    const CommandResult first = RunCommand(argv);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.err.find(std::string(text::kCaptionDone) + ": "), std::string::npos) << first.err;
    ExpectBackupAtEnd(p);
    const CommandResult again = RunCommand(argv);
    EXPECT_EQ(again.exitCode, 3) << again.err;
  }
}

}  // namespace
}  // namespace quillet::test
