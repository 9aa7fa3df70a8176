// The tidy end to end over real image files, with one drive call failing at a
// time: each failure shows its own message, ends the run at once and loses
// no partition's data.
#include <gtest/gtest.h>

#include <cstring>

#include "common/byte_order.h"
#include "common/text.h"
#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"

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
  Table table;  // what the drive's primary GPT describes afterwards
};

using K = DriveFault::Kind;
using C = DriveCall;

// Calls of the run, counted from the open for writing: the check that the
// drive is as loaded takes positionings 1-2 and reads 1-3; the ESP's copy
// pass positionings 3-8, reads 4-6, writes 1-3; its verification pass
// positionings 9-14, reads 7-12; the OEM move positionings 15-18, reads
// 13-15, write 4. Then flush 1; the primary GPT: positioning 19, writes 5-6,
// flush 2; its read-back: positioning 20, reads 16-17; the backup:
// positioning 21, writes 7-8, flush 3; its read-back: positioning 22, reads
// 18-19.
const std::vector<FaultRow> kRows = {
    {"open for writing", {C::OpenReadWrite, 1}, text::kOpenForWriteFailed, Table::Old},
    {"copy: positioning to the source", {C::Position, 3}, text::kSeekReadFailed, Table::Old},
    {"copy: read of the source", {C::Read, 4}, text::kReadPartitionFailed, Table::Old},
    {"copy: positioning to the destination", {C::Position, 4}, text::kSeekWriteFailed, Table::Old},
    {"copy: write to the destination", {C::Write, 1}, WriteFailed(), Table::Old},
    {"copy: last chunk half written", {C::Write, 3, K::Partial}, WriteFailed(), Table::Old},
    {"verify: positioning to the source", {C::Position, 9}, text::kSeekReadFailed, Table::Old},
    {"verify: read of the source", {C::Read, 7}, text::kReadPartitionFailed, Table::Old},
    {"verify: positioning to the destination", {C::Position, 10}, text::kSeekReadFailed, Table::Old},
    {"verify: read of the destination", {C::Read, 8}, text::kReadPartitionFailed, Table::Old},
    {"verify: first chunk differs", {C::Read, 8, K::Corrupt}, text::kVerifyFailed, Table::Old},
    {"verify: last byte of the last chunk differs", {C::Read, 12, K::Corrupt}, text::kVerifyFailed, Table::Old},
    {"tail move: write to the destination", {C::Write, 4}, WriteFailed(), Table::Old},
    {"tail move: destination differs", {C::Read, 15, K::Corrupt}, text::kVerifyFailed, Table::Old},
    {"flush of the moved data", {C::Flush, 1}, WriteFailed(), Table::Old},
    {"primary: positioning", {C::Position, 19}, text::kSeekWriteFailed, Table::Old},
    {"primary: header write", {C::Write, 5}, text::kWriteGptFailed, Table::Old},
    {"primary: entry array write", {C::Write, 6}, text::kWriteGptEntriesFailed, Table::Old},
    // The half that reaches the drive holds every filled slot: the new table is whole.
    {"primary: entry array half written", {C::Write, 6, K::Partial}, text::kWriteGptEntriesFailed, Table::NewPrimary},
    {"primary: flush", {C::Flush, 2}, text::kWriteGptFailed, Table::NewPrimary},
    {"primary read-back: positioning", {C::Position, 20}, text::kSeekVerifyFailed, Table::NewPrimary},
    {"primary read-back: header read", {C::Read, 16}, text::kReadGptFailed, Table::NewPrimary},
    {"primary read-back: header differs", {C::Read, 16, K::Corrupt}, text::kVerifyFailed, Table::NewPrimary},
    {"primary read-back: entry array read", {C::Read, 17}, text::kReadGptEntriesFailed, Table::NewPrimary},
    {"primary read-back: entry array differs", {C::Read, 17, K::Corrupt}, text::kVerifyFailed, Table::NewPrimary},
    {"backup: positioning", {C::Position, 21}, text::kSeekWriteFailed, Table::NewPrimary},
    {"backup: entry array write", {C::Write, 7}, text::kWriteGptEntriesFailed, Table::NewPrimary},
    {"backup: entry array half written", {C::Write, 7, K::Partial}, text::kWriteGptEntriesFailed, Table::NewPrimary},
    {"backup: header write", {C::Write, 8}, text::kWriteGptFailed, Table::NewPrimary},
    {"backup: flush", {C::Flush, 3}, text::kWriteGptFailed, Table::NewPrimary},
    {"backup read-back: positioning", {C::Position, 22}, text::kSeekVerifyFailed, Table::NewPrimary},
    {"backup read-back: entry array read", {C::Read, 18}, text::kReadGptEntriesFailed, Table::NewPrimary},
    {"backup read-back: entry array differs", {C::Read, 18, K::Corrupt}, text::kVerifyFailed, Table::NewPrimary},
    {"backup read-back: header read", {C::Read, 19}, text::kReadGptFailed, Table::NewPrimary},
    {"backup read-back: header differs", {C::Read, 19, K::Corrupt}, text::kVerifyFailed, Table::NewPrimary},
};

bool IsGptStep(const FaultRow& row) {
  return row.fault.call == C::Position ? row.fault.nth >= 19
         : row.fault.call == C::Write  ? row.fault.nth >= 5
         : row.fault.call == C::Read   ? row.fault.nth >= 16
         : row.fault.call == C::Flush  ? row.fault.nth >= 2
                                       : false;
}

TEST(TidyFaults, EveryFailureShowsItsMessageStopsAndLosesNothing) {
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE(row.what);
    DiskImage img(128ull << 20);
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
    ASSERT_EQ(d.ui.messages.size(), 2u);
    EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
    EXPECT_EQ(d.ui.messages[1].text, row.message);
    EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionError);
    EXPECT_EQ(d.state().rebootPending, 0u);
    // Stopped at once: the failing call is the last one on the drive.
    if (row.fault.call != C::OpenReadWrite) {
      ASSERT_FALSE(d.faulty.Log().empty());
      EXPECT_EQ(d.faulty.Log().back().call, row.fault.call);
      EXPECT_EQ(d.faulty.Count(row.fault.call), row.fault.nth);
    }
    // After a failed rewrite the loaded table no longer describes the drive.
    EXPECT_EQ(d.tidyEnabled(), !IsGptStep(row));

    ExpectPartitionsIntact(img, before);
    const TableOnDisk table = ReadTable(img);
    EXPECT_EQ(TableExtents(img), row.table == Table::Old ? kBefore : kAfter);
    if (row.table == Table::Old) {
      EXPECT_TRUE(table.backupValid);
      EXPECT_EQ(img.ReadSectors(img.LastLba() - 32, 33), backupBefore) << "the backup GPT was touched";
    } else {
      EXPECT_TRUE(table.primaryValid);
    }

    // A failure before the rewrite leaves a second run free to finish the job.
    if (!IsGptStep(row)) {
      d.faulty.Disarm();
      d.ui.Clear();
      d.core.OnTidy();
      EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
      EXPECT_EQ(TableExtents(img), kAfter);
      EXPECT_TRUE(ReadTable(img).backupValid);
      ExpectPartitionsIntact(img, before);
    }
  }
}

TEST(TidyFaults, SuccessFlushesDataBeforeTheTableAndEachTableCopy) {
  DiskImage img(128ull << 20);
  MakeImage(img);
  const PartitionBytes before = SnapshotPartitions(img);
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  d.ui.SetControlText(kIdMarginList, "1");
  d.ui.Clear();
  d.faulty.ClearLog();
  d.core.OnTidy();

  EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
  EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionDone);
  EXPECT_EQ(d.state().rebootPending, 1u);
  EXPECT_EQ(d.state().marginSectors, u);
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
  // followed by its own flush before it is read back.
  std::string order;
  const uint64_t primary = 512, backupArray = (img.LastLba() - 32) * 512;
  for (const DriveCallRecord& r : d.faulty.Log()) {
    if (r.call == C::Flush) order += 'F';
    if (r.call != C::Write) continue;
    order += r.offset == primary                ? 'P'
             : r.offset == backupArray          ? 'B'
             : r.offset < primary + 512 + 16384 ? 'p'
             : r.offset >= backupArray          ? 'b'
                                                : 'd';
  }
  EXPECT_EQ(order, "ddddFPpFBbF");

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
