// The dialog after a tidy whose table write failed on a real drive (a loop
// device over a FUSE file that fails the chosen writes): its box says, as
// the command line's exit-5 lines do, which table rules now; the drive is
// loaded again and shown as it now is, 整理 is offered since a second run
// finishes the job, and that run does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/text.h"
#include "faulty_fuse_disk.h"
#include "inspect/drive_loading.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "tidy_checks.h"
#include "write/gpt_repair.h"
#include "write/rebuilt_primary_view.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

struct FailedWriteCase {
  const char* name;
  bool primary;  // the primary's entry array fails; else the backup, written last
  // The box's lines after the message: the system's reason, then the table.
  const char* message;
  const char* table;
};
void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

class QtDialogFailure : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(QtDialogFailure, TheBoxSaysWhichTableRulesAndTheDialogShowsTheDriveAsItIs) {
  if (const std::string why = FaultyFuseDisk::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const FailedWriteCase& c = GetParam();
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  img.FillPattern(2048, 81919 - 2048 + 1, 11);
  const PartitionBytes before = SnapshotPartitions(img);
  std::optional<FaultyFuseDisk> disk;
  try {
    disk.emplace(img.Path());
  } catch (const FuseMountRefused& e) {
    GTEST_SKIP() << e.what();
  }
  QtDialogFixture f({disk->LoopPath()});
  f.Start();
  ASSERT_TRUE(f.Button(kIdTidy)->isEnabled());
  const std::string reportBefore = f.Report();
  const auto dispositions = SignalDispositions();
  if (c.primary) {
    disk->Arm("write 1024-" + std::to_string(34 * 512));
  } else {
    disk->Arm("write " + std::to_string((img.LastLba() - 32) * 512) + "-" + std::to_string((img.LastLba() + 1) * 512));
  }
  f.onBox = [&c](QDialog& box) {
    if (!c.primary && box.windowTitle() == Q(text::kCaptionError)) SaveBoxScreenshot(box, "error-table-after-failure");
  };
  f.TypeMargin("10");
  f.Click(kIdTidy);
  const auto messages = f.Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
  EXPECT_EQ(messages[1].title, Q(text::kCaptionError));
  // The same lines as quillet-cli's exit-5 error, then the file saved before
  // the first write, the way back.
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::directory_iterator(f.backups.Path())) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(messages[1].text, Q(c.message) + "\n" + Q(std::strerror(EIO)) + "\n" + Q(c.table) + "\n" +
                                  Q(Format(text::kTableBackupSaved, saved[0].c_str()).c_str()));
  // Behind the box, the drive as a fresh load shows it: the table on the
  // drive now, or the load's own error when the primary is left broken,
  // with the backup's partitions, which the rebuild will write.
  DriveState fresh;
  const Status loaded = LoadDrive(fresh, f.opener, disk->LoopPath());
  EXPECT_EQ(messages.size(), loaded ? 2u : 3u);
  if (loaded) {
    EXPECT_EQ(f.Report(), fresh.statusText);
  } else {
    const Result<std::unique_ptr<GptCopy>> backup = BackupForPrimaryRebuild(f.opener, fresh);
    ASSERT_TRUE(backup && backup.value());
    RebuiltPrimaryOpener rebuilt(f.opener, *backup.value(), fresh.sectorSize);
    DriveState asRebuilt;
    ASSERT_TRUE(LoadDrive(asRebuilt, rebuilt, disk->LoopPath()));
    EXPECT_EQ(f.Report(), asRebuilt.statusText);
    EXPECT_EQ(messages.back().text, Q(loaded.failure().Text().c_str()) + "\n" + Q(text::kPrimaryBrokenBackupValidTidy));
  }
  if (!c.primary) {
    EXPECT_NE(f.Report(), reportBefore) << "the new primary is shown";
  }
  EXPECT_TRUE(f.Button(kIdTidy)->isEnabled());
  EXPECT_EQ(SignalDispositions(), dispositions);

  // 整理 again, on a drive that writes now, finishes the job.
  disk->Arm("clear");
  f.shown.clear();
  f.Click(kIdTidy);
  ASSERT_FALSE(f.Messages().empty());
  EXPECT_EQ(f.Messages().back().text, Q(text::kTidyDone));
  EXPECT_EQ(SignalDispositions(), dispositions);
  disk->Close();
  const TableOnDisk table = ReadTable(img);
  EXPECT_TRUE(table.primaryValid);
  EXPECT_TRUE(table.backupValid);
  EXPECT_TRUE(table.entries == table.backupEntries);
  ExpectPartitionsIntact(img, before);
}

const FailedWriteCase kFailedWriteCases[] = {
    {"PrimaryEntries", true, text::kWriteGptEntriesFailed, text::kTablePrimaryUncertain},
    {"Backup", false, text::kWriteGptEntriesFailed, text::kTablePrimaryNewBackupUnfinished},
};
INSTANTIATE_TEST_SUITE_P(QtDialogFailure, QtDialogFailure, ::testing::ValuesIn(kFailedWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
