// The tidy end to end over real image files, with one drive call failing at a
// time: each failure shows its own message, ends the run at once and loses
// no partition's data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "case_name.h"
#include "common/byte_order.h"
#include "common/text.h"
#include "disk_image.h"
#include "inspect/drive_loading.h"
#include "present/outcome_lines.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "tidy_checks.h"
#include "write/gpt_repair.h"
#include "write/rebuilt_primary_view.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// Basic data first in slot order; an ESP of 5 MiB + 7 sectors (three chunks,
// the last partial) that moves to the front; an OEM partition of 1 MiB + 100
// sectors that moves to the tail room with a margin of 1 MiB.
void MakeImage(DiskImage& img) {
  img.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "Basic data partition"},
                {kEsp, 12 * u, 17 * u + 6, "EFI system partition"},
                {kOem, 18 * u, 19 * u + 99, "回復"}});
  img.FillPattern(8 * u, 4 * u, 1);
  img.FillPattern(12 * u, 5 * u + 7, 2);
  img.FillPattern(18 * u, u + 100, 3);
}

const std::vector<Extent> kBefore = {{0, 8 * u, 12 * u - 1}, {1, 12 * u, 17 * u + 6}, {2, 18 * u, 19 * u + 99}};
const std::vector<Extent> kAfter = {{1, u, 6 * u + 6}, {0, 8 * u, 12 * u - 1}, {2, 124 * u, 125 * u + 99}};

std::string WriteFailed() { return Format(text::kWritePartitionFailed, std::strerror(EIO)); }

enum class Table { Old, NewPrimary };

struct FaultRow {
  const char* what;
  DriveFault fault;
  std::string message;
  // The line that says which table rules after a failed rewrite; that the
  // drive was left as it was when the run stopped before its first table
  // write; nullptr when a table write failed before it wrote anything.
  const char* tableLine;
  Table table;  // what the drive's primary GPT describes afterwards
};

using K = DriveFault::Kind;
using C = DriveCall;

// The areas of the run. Faults are armed by what they touch, so that the
// rows hold however the copy is cut into chunks and whatever the check that
// the drive is as loaded reads first.
constexpr uint64_t kLastLba = (128ull << 20) / 512 - 1;
const DriveArea kEspSource = DriveArea::Sectors(12 * u, 17 * u + 6);
const DriveArea kEspDestination = DriveArea::Sectors(u, 6 * u + 6);
const DriveArea kEspDestinationFirst = DriveArea::Sectors(u, u);
const DriveArea kEspDestinationLast = DriveArea::Sectors(6 * u + 6, 6 * u + 6);
const DriveArea kOemDestination = DriveArea::Sectors(124 * u, 125 * u + 99);
const DriveArea kPrimaryHeader = DriveArea::Sectors(1, 1);
const DriveArea kPrimaryArray = DriveArea::Sectors(2, 33);
const DriveArea kBackupArray = DriveArea::Sectors(kLastLba - 32, kLastLba - 1);
const DriveArea kBackupHeader = DriveArea::Sectors(kLastLba, kLastLba);

// The first call of a kind on `area` once the ESP's copy is written: the
// verification pass.
DriveFault Verify(C call, DriveArea area) { return DriveFault::On(call, area).After(C::Write, kEspDestinationLast); }
// The first call of a kind on `area` once `flushed` was flushed.
DriveFault AfterFlushOf(DriveArea flushed, C call, DriveArea area, int nth = 1) {
  return DriveFault::On(call, area, nth).After(C::Flush, flushed);
}

const FaultRow kRows[] = {
    // The second open for writing: the first, before the question, succeeded.
    {"open for writing", {C::OpenReadWrite, 2}, text::kOpenForWriteFailed, text::kDriveLeftAsItWas, Table::Old},
    {"copy: positioning to the source", DriveFault::On(C::Position, kEspSource), text::kSeekReadFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"copy: read of the source", DriveFault::On(C::Read, kEspSource), text::kReadPartitionFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"copy: positioning to the destination", DriveFault::On(C::Position, kEspDestination), text::kSeekWriteFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"copy: write to the destination", DriveFault::On(C::Write, kEspDestination), WriteFailed(),
     text::kDriveLeftAsItWas, Table::Old},
    {"copy: last chunk half written", DriveFault::On(C::Write, kEspDestinationLast).As(K::Partial), WriteFailed(),
     text::kDriveLeftAsItWas, Table::Old},
    {"verify: positioning to the source", Verify(C::Position, kEspSource), text::kSeekReadFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"verify: read of the source", Verify(C::Read, kEspSource), text::kReadPartitionFailed, text::kDriveLeftAsItWas,
     Table::Old},
    {"verify: positioning to the destination", Verify(C::Position, kEspDestination), text::kSeekReadFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"verify: read of the destination", DriveFault::On(C::Read, kEspDestination), text::kReadPartitionFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"verify: first chunk differs", DriveFault::On(C::Read, kEspDestinationFirst).As(K::Corrupt), text::kVerifyFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"verify: last byte of the last chunk differs", DriveFault::On(C::Read, kEspDestinationLast).As(K::Corrupt),
     text::kVerifyFailed, text::kDriveLeftAsItWas, Table::Old},
    {"tail move: write to the destination", DriveFault::On(C::Write, kOemDestination), WriteFailed(),
     text::kDriveLeftAsItWas, Table::Old},
    {"tail move: destination differs", DriveFault::On(C::Read, kOemDestination).As(K::Corrupt), text::kVerifyFailed,
     text::kDriveLeftAsItWas, Table::Old},
    {"flush of the moved data", DriveFault::On(C::Flush, kOemDestination), WriteFailed(), text::kDriveLeftAsItWas,
     Table::Old},
    // Both copies are read again right before the table is written.
    {"re-read before the table: positioning", AfterFlushOf(kOemDestination, C::Position, kPrimaryHeader),
     text::kSeekReadFailed, text::kDriveLeftAsItWas, Table::Old},
    {"re-read before the table: backup entry array read", AfterFlushOf(kOemDestination, C::Read, kBackupArray),
     text::kReadGptEntriesFailed, text::kDriveLeftAsItWas, Table::Old},
    {"primary: positioning", AfterFlushOf(kOemDestination, C::Position, kPrimaryHeader, 2), text::kSeekWriteFailed,
     nullptr, Table::Old},
    {"primary: header write", DriveFault::On(C::Write, kPrimaryHeader), text::kWriteGptFailed,
     text::kTablePrimaryUncertain, Table::Old},
    {"primary: entry array write", DriveFault::On(C::Write, kPrimaryArray), text::kWriteGptEntriesFailed,
     text::kTablePrimaryUncertain, Table::Old},
    // The half that reaches the drive holds every filled slot: the new table is whole.
    {"primary: entry array half written", DriveFault::On(C::Write, kPrimaryArray).As(K::Partial),
     text::kWriteGptEntriesFailed, text::kTablePrimaryUncertain, Table::NewPrimary},
    {"primary: flush", DriveFault::On(C::Flush, kPrimaryHeader), text::kWriteGptFailed, text::kTablePrimaryUncertain,
     Table::NewPrimary},
    {"primary read-back: positioning", AfterFlushOf(kPrimaryHeader, C::Position, kPrimaryHeader),
     text::kSeekVerifyFailed, text::kTablePrimaryUncertain, Table::NewPrimary},
    {"primary read-back: header read", AfterFlushOf(kPrimaryHeader, C::Read, kPrimaryHeader), text::kReadGptFailed,
     text::kTablePrimaryUncertain, Table::NewPrimary},
    {"primary read-back: header differs", AfterFlushOf(kPrimaryHeader, C::Read, kPrimaryHeader).As(K::Corrupt),
     text::kVerifyFailed, text::kTablePrimaryUncertain, Table::NewPrimary},
    {"primary read-back: entry array read", AfterFlushOf(kPrimaryArray, C::Read, kPrimaryArray),
     text::kReadGptEntriesFailed, text::kTablePrimaryUncertain, Table::NewPrimary},
    {"primary read-back: entry array differs", AfterFlushOf(kPrimaryArray, C::Read, kPrimaryArray).As(K::Corrupt),
     text::kVerifyFailed, text::kTablePrimaryUncertain, Table::NewPrimary},
    {"backup: positioning", AfterFlushOf(kPrimaryHeader, C::Position, kBackupArray), text::kSeekWriteFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup: entry array write", DriveFault::On(C::Write, kBackupArray), text::kWriteGptEntriesFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup: entry array half written", DriveFault::On(C::Write, kBackupArray).As(K::Partial),
     text::kWriteGptEntriesFailed, text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup: header write", DriveFault::On(C::Write, kBackupHeader), text::kWriteGptFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup: flush", DriveFault::On(C::Flush, kBackupHeader), text::kWriteGptFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup read-back: positioning", AfterFlushOf(kBackupArray, C::Position, kBackupArray), text::kSeekVerifyFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup read-back: entry array read", AfterFlushOf(kBackupArray, C::Read, kBackupArray),
     text::kReadGptEntriesFailed, text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup read-back: entry array differs", AfterFlushOf(kBackupArray, C::Read, kBackupArray).As(K::Corrupt),
     text::kVerifyFailed, text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup read-back: header read", AfterFlushOf(kBackupHeader, C::Read, kBackupHeader), text::kReadGptFailed,
     text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
    {"backup read-back: header differs", AfterFlushOf(kBackupHeader, C::Read, kBackupHeader).As(K::Corrupt),
     text::kVerifyFailed, text::kTablePrimaryNewBackupUnfinished, Table::NewPrimary},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.what; }

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) { return CaseName(info.param.what); }

class TidyFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(TidyFaults, ShowsItsMessageStopsAndLosesNothing) {
  const FaultRow& row = GetParam();
  DiskImage img(128ull << 20);
  ASSERT_EQ(img.LastLba(), kLastLba);
  MakeImage(img);
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<uint8_t> backupBefore = img.ReadSectors(img.LastLba() - 32, 33);

  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  d.ui.SetControlText(kIdMarginList, "1");
  d.ui.Clear();
  d.faulty.ClearLog();
  d.faulty.Arm(row.fault);
  d.core.OnTidy();

  EXPECT_TRUE(d.faulty.Fired());
  // The drive is shown again as it now is: its table, or the load's own
  // error when the primary is left broken (a third box).
  DriveState fresh;
  const Status loaded = LoadDrive(fresh, d.real, img.Path());
  ASSERT_EQ(d.ui.messages.size(), loaded ? 2u : 3u);
  if (loaded) {
    EXPECT_EQ(d.report(), fresh.statusText);
  } else {
    // The partitions shown are the backup's, as the rebuild will write them.
    const Result<std::unique_ptr<GptCopy>> backup = BackupForPrimaryRebuild(d.real, fresh);
    ASSERT_TRUE(backup && backup.value());
    RebuiltPrimaryOpener rebuilt(d.real, *backup.value(), fresh.sectorSize);
    DriveState asRebuilt;
    ASSERT_TRUE(LoadDrive(asRebuilt, rebuilt, img.Path()));
    EXPECT_EQ(d.report(), asRebuilt.statusText);
    EXPECT_EQ(d.ui.messages[2].text, loaded.failure().Text() + "\n" + text::kPrimaryBrokenBackupValidTidy);
  }
  EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
  // After a failed rewrite the box says, on a line of its own, which table rules.
  const char* tableLine = row.tableLine;
  // A failed call gives the system's reason on a line of its own (the write
  // of a partition's data, in its message); a read-back that differs has none.
  const bool reasonInMessage = row.message == WriteFailed();
  const std::string reason =
      row.fault.kind == K::Corrupt || reasonInMessage ? "" : std::string("\n") + std::strerror(EIO);
  EXPECT_EQ(d.ui.messages[1].text,
            std::string(row.message) + reason + (tableLine ? std::string("\n") + tableLine : "") + d.SavedTableLine());
  EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionError);
  EXPECT_FALSE(d.dialog().rebootPending);
  // Stopped at once: after the failing call the drive is only read, to be
  // shown again.
  if (row.fault.call != C::OpenReadWrite) {
    ASSERT_TRUE(d.faulty.HitInLog());
    for (size_t i = *d.faulty.HitInLog() + 1; i < d.faulty.Log().size(); ++i) {
      EXPECT_NE(d.faulty.Log()[i].call, C::Write) << "call " << i;
      EXPECT_NE(d.faulty.Log()[i].call, C::Flush) << "call " << i;
    }
  }
  // A second run finishes the job, so the drive shown offers it.
  EXPECT_TRUE(d.tidyEnabled());

  ExpectPartitionsIntact(img, before);
  const TableOnDisk table = ReadTable(img);
  EXPECT_EQ(TableExtents(img), row.table == Table::Old ? kBefore : kAfter);
  if (row.table == Table::Old) {
    EXPECT_TRUE(table.backupValid);
    EXPECT_EQ(img.ReadSectors(img.LastLba() - 32, 33), backupBefore) << "the backup GPT was touched";
  } else {
    EXPECT_TRUE(table.primaryValid);
  }

  // And it does, rebuilding a broken primary first; a write whose flush or
  // read-back failed may have finished it already.
  const TableOnDisk now = ReadTable(img);
  const bool finished =
      now.primaryValid && now.backupValid && now.entries == now.backupEntries && TableExtents(img) == kAfter;
  d.faulty.Disarm();
  d.ui.Clear();
  d.core.OnTidy();
  std::vector<std::string> rerun{text::kConfirmTidy, finished ? text::kNothingChanged : text::kTidyDone};
  if (!loaded) rerun.insert(rerun.begin(), text::kAskRebuildPrimary);
  EXPECT_EQ(d.ui.Texts(), rerun);
  EXPECT_EQ(TableExtents(img), kAfter);
  EXPECT_TRUE(ReadTable(img).primaryValid);
  EXPECT_TRUE(ReadTable(img).backupValid);
  ExpectPartitionsIntact(img, before);
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, TidyFaults, ::testing::ValuesIn(kRows), RowName);

// The backup is checked before the first write. A read of it that fails
// says nothing of the table: the run stops with the read's message and the
// system's reason, and nothing is written, the backup least of all.
TEST(TidyFaults, AFailedReadOfTheBackupStopsTheRunBeforeAnyWrite) {
  const struct {
    DriveArea area;
    const char* message;
  } cases[] = {{kBackupHeader, text::kReadGptFailed}, {kBackupArray, text::kReadGptEntriesFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DiskImage img(128ull << 20);
    MakeImage(img);
    const std::vector<uint8_t> image = img.ReadSectors(0, img.TotalSectors());
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled());
    d.ui.SetControlText(kIdMarginList, "1");
    d.ui.Clear();
    d.faulty.Arm(DriveFault::On(C::Read, c.area));
    d.core.OnTidy();
    EXPECT_TRUE(d.faulty.Fired());
    ASSERT_EQ(d.ui.messages.size(), 2u);
    EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
    EXPECT_EQ(d.ui.messages[1].text,
              std::string(c.message) + "\n" + std::strerror(EIO) + "\nパーティションとデータは元のままです。");
    EXPECT_EQ(d.faulty.Count(C::Write), 0);
    EXPECT_TRUE(img.ReadSectors(0, img.TotalSectors()) == image);
  }
}

// The image of MakeImage loaded in the dialog, a margin of 1 MiB chosen, and
// what its partitions held.
struct ReadyToTidy {
  ReadyToTidy() : before(Made(img)) {
    d.core.OnInitDialog();
    d.ui.SetControlText(kIdMarginList, "1");
    d.ui.Clear();
  }
  static PartitionBytes Made(DiskImage& img) {
    MakeImage(img);
    return SnapshotPartitions(img);
  }
  DiskImage img{128ull << 20};
  PartitionBytes before;
  TestDialog d{{img.Path()}};
};

// Giving the vacated places back is the last step, after the final table:
// a discard or its flush that fails costs room only. The run is done, the
// new table rules and every partition holds its data.
TEST(TidyFaults, AFailedDiscardLeavesTheRunDoneAndTheDataIntact) {
  const std::vector<std::uint8_t> espBytes = [] {
    DiskImage img(128ull << 20);
    MakeImage(img);
    return img.ReadSectors(12 * u, 5 * u + 7);
  }();
  struct Row {
    const char* what;
    DriveFault fault;
    bool espSourceKept;  // the ESP's old place still holds its bytes
  };
  const Row rows[] = {
      {"the discard of the ESP's old place", DriveFault::On(C::Discard, kEspSource), true},
      {"the flush after the discards", DriveFault::On(C::Flush, DriveArea::Whole()).After(C::Discard, kEspSource),
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ReadyToTidy ready;
    auto& [img, before, d] = ready;
    d.faulty.Arm(row.fault);
    d.core.OnTidy();
    EXPECT_TRUE(d.faulty.Fired());
    EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
    EXPECT_EQ(TableExtents(img), kAfter);
    ExpectPartitionsIntact(img, before);
    EXPECT_EQ(img.ReadSectors(12 * u, 5 * u + 7) == espBytes, row.espSourceKept);
  }
}

TEST(TidyFaults, SuccessFlushesDataBeforeTheTableAndEachTableCopy) {
  ReadyToTidy ready;
  auto& [img, before, d] = ready;
  d.faulty.ClearLog();
  d.core.OnTidy();

  EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
  EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionDone);
  EXPECT_TRUE(d.dialog().rebootPending);
  EXPECT_EQ(d.dialog().marginSectors, u);
  EXPECT_EQ(TableExtents(img), kAfter);
  const TableOnDisk table = ReadTable(img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  ExpectPartitionsIntact(img, before);
  EXPECT_EQ(Shell("sgdisk -v " + img.Path() + " | grep -q 'No problems found'"), 0);

  // The two headers differ only in HeaderCRC32, MyLBA, AlternateLBA and
  // PartitionEntryLBA; the backup points back at the primary.
  const auto primaryHeader = img.ReadSectors(1, 1), backupHeader = img.ReadSectors(img.LastLba(), 1);
  for (size_t i = 0; i < 512; ++i) {
    const bool mayDiffer = (i >= 16 && i < 20) || (i >= 24 && i < 40) || (i >= 72 && i < 80);
    EXPECT_TRUE(mayDiffer || primaryHeader[i] == backupHeader[i]) << "header byte " << i;
  }
  EXPECT_EQ(LoadLe64(&backupHeader[24]), img.LastLba());
  EXPECT_EQ(LoadLe64(&backupHeader[32]), 1u);
  EXPECT_EQ(LoadLe64(&backupHeader[72]), img.LastLba() - 32);

  // Writes and flushes in order: the data moves, a flush, then each GPT copy
  // followed by its own flush before it is read back; last, the places the
  // moves left given back (x), and a flush.
  std::string order;
  const uint64_t primary = 512, backupArray = (img.LastLba() - 32) * 512;
  for (const DriveCallRecord& r : d.faulty.Log()) {
    if (r.call == C::Flush) order += 'F';
    if (r.call == C::Discard) order += 'x';
    if (r.call != C::Write) continue;
    order += r.offset == primary                ? 'P'
             : r.offset == backupArray          ? 'B'
             : r.offset < primary + 512 + 16384 ? 'p'
             : r.offset >= backupArray          ? 'b'
                                                : 'd';
  }
  EXPECT_EQ(order, "ddddFPpFBbFxxF");

  // Progress: each moved sector counted copied and verified, ending at the total.
  ASSERT_FALSE(d.ui.progress.empty());
  const uint64_t total = 2 * ((5 * u + 7) + (u + 100));
  for (size_t i = 1; i < d.ui.progress.size(); ++i) EXPECT_GE(d.ui.progress[i].first, d.ui.progress[i - 1].first);
  EXPECT_EQ(d.ui.progress.back(), (std::pair<uint64_t, uint64_t>{total, total}));
  EXPECT_EQ(d.ui.progressEnded, 1);

  // The report shows the new table; the restart reminder comes at the end.
  EXPECT_NE(d.report().find("0:EFIシステムパーティション 2048,12294"), std::string::npos) << d.report();
  d.ui.Clear();
  d.core.OnDestroy();
  ASSERT_EQ(d.ui.messages.size(), 1u);
  EXPECT_EQ(d.ui.messages[0].text, text::kRestartPc);
  EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionRun);
}

}  // namespace
}  // namespace quillet::test
