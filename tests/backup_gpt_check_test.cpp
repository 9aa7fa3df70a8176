// The backup GPT checked against the primary after a load: a backup that is
// missing, fails a CRC, or describes another table is told apart from one
// that matches, on images made here and by sgdisk.
#include "inspect/backup_gpt_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "disk_image.h"
#include "run_command.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

// Offsets in the backup header and its entry array, from the image's end.
uint64_t BackupHeader(const DiskImage& img) { return img.LastLba() * img.SectorSize(); }
// The array ends where the header's sector begins. On the 64 MiB image with 512-byte sectors the
// header is at byte 67108352 and the array at 67091968, 32 sectors earlier; with 4096-byte sectors
// the same 16384 bytes take 4.
uint64_t BackupArray(const DiskImage& img) { return BackupHeader(img) - 16384; }

// Writes the low bytes of value in GPT's little-endian order and leaves the neighbouring fields
// alone, so 4095 in 8 bytes becomes FF 0F and six zeros. The CRCs are not updated: a case that
// wants a changed but valid backup has to call FixBackupCrcs afterwards.
void StoreField(const DiskImage& img, uint64_t offset, uint64_t value, int bytes) {
  std::vector<uint8_t> field(static_cast<size_t>(bytes));
  // bytes may be at most 8, since a shift by 64 or more is undefined for a 64-bit value.
  for (int i = 0; i < bytes; ++i) field[size_t(i)] = uint8_t(value >> (8 * i));
  img.Write(offset, field);
}

TEST(BackupGptCheck, OutcomeForEachKindOfBackup) {
  using Change = std::function<void(const DiskImage&)>;
  struct Case {
    const char* name;
    uint32_t sectorSize;
    // Runs on the finished image before the dialog loads it, so the primary has to stay loadable
    // whatever is changed.
    Change change;
    BackupGptOutcome outcome;
  };
  const Case cases[] = {
      {"intact", 512, [](const DiskImage&) {}, BackupGptOutcome::Matches},
      {"intact, 4096-byte sectors", 4096, [](const DiskImage&) {}, BackupGptOutcome::Matches},
      {"made by sgdisk", 512,
       [](const DiskImage& img) {
         // The semicolon drops the status of the wipe, so only the sgdisk run that makes the table
         // decides the result.
         ASSERT_EQ(Shell("sgdisk -Z " + img.Path() +
                         " >/dev/null 2>&1; sgdisk -n 1:2048:+5M -t 1:ef00 -n 2:0:+4M -t "
                         "2:0700 " +
                         img.Path() + " >/dev/null"),
                   0);
       },
       BackupGptOutcome::Matches},
      {"backup header zeroed", 512,
       [](const DiskImage& img) { img.Write(BackupHeader(img), std::vector<uint8_t>(512)); },
       BackupGptOutcome::Missing},
      {"AlternateLBA beyond the drive", 512,
       [](const DiskImage& img) {
         // TotalSectors is one past the last LBA, 131072 where the last is 131071. The field is
         // the primary header's, at LBA 1, so its CRC has to be made right again or the load
         // itself would fail.
         StoreField(img, 512 + 32, img.TotalSectors(), 8);
         img.FixPrimaryCrcs();
       },
       BackupGptOutcome::Missing},
      {"backup header CRC", 512, [](const DiskImage& img) { StoreField(img, BackupHeader(img) + 16, 0, 4); },
       BackupGptOutcome::CrcInvalid},
      {"backup entry array byte flipped", 512,
       [](const DiskImage& img) {
         // Flips the lowest bit of the first entry's EndingLBA, making 12287 into 12286. The
         // header keeps its own valid CRC, so only the array's CRC can reveal the change.
         std::vector<uint8_t> b = img.Read(BackupArray(img) + 40, 1);
         b[0] ^= 1;
         img.Write(BackupArray(img) + 40, b);
       },
       BackupGptOutcome::CrcInvalid},
      {"backup entry array of another table, CRCs right", 512,
       [](const DiskImage& img) {
         // The table was written with 12287 here. With the CRCs recomputed, only a comparison with
         // the loaded entries can tell the two apart.
         StoreField(img, BackupArray(img) + 40, 4095, 8);  // first entry's EndingLBA
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Differs},
      {"backup FirstUsableLBA, CRC right", 4096,
       [](const DiskImage& img) {
         // With 4096-byte sectors the primary's array fills LBA 2 to 5, which makes 6 the first
         // LBA after it; 7 is plausible but not what was loaded.
         StoreField(img, BackupHeader(img) + 40, 7, 8);
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Differs},
      {"backup disk GUID, CRC right", 512,
       [](const DiskImage& img) {
         // The disk GUID fills bytes 56 to 71 of the header, so this alters two bytes inside it.
         StoreField(img, BackupHeader(img) + 60, 0x5A5A, 2);
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Differs},
      // Judged by its own fields: the array is read where the header says.
      {"backup entry array elsewhere in free space", 512,
       [](const DiskImage& img) {
         // 40 MiB is LBA 81920, well behind the last partition, which ends at 10 MiB.
         const uint64_t elsewhere = uint64_t(img.MiB(40)) * 512;
         img.Write(elsewhere, img.Read(BackupArray(img), 16384));
         // With the usual place zeroed, a check that looked there instead of following the header
         // would fail the array's CRC.
         img.Write(BackupArray(img), std::vector<uint8_t>(16384));
         StoreField(img, BackupHeader(img) + 72, elsewhere / 512, 8);
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Matches},
      {"backup MyLBA not its own, CRC right", 512,
       [](const DiskImage& img) {
         // MyLBA has to name the sector the header was read from, here the last one.
         StoreField(img, BackupHeader(img) + 24, img.LastLba() - 1, 8);
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Differs},
      {"backup AlternateLBA not the primary's LBA, CRC right", 512,
       [](const DiskImage& img) {
         StoreField(img, BackupHeader(img) + 32, 2, 8);
         img.FixBackupCrcs();
       },
       BackupGptOutcome::Differs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(64ull << 20, c.sectorSize);
    const uint64_t mib = img.MiB(1);
    img.WriteGpt({{kEsp, mib, 6 * mib - 1, "esp"}, {kBasicData, 6 * mib, 10 * mib - 1, "data"}});
    c.change(img);
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    // Guards the outcome below: without a loaded primary there would be nothing to compare the
    // backup with.
    ASSERT_TRUE(d.ui.Texts().empty()) << "the primary GPT loads";
    // Loading opens the drive too, so the check's own open is counted as a difference.
    const int opensBefore = d.faulty.Count(DriveCall::OpenRead);
    EXPECT_EQ(CheckLoadedBackupGpt(d.faulty, d.state()), c.outcome);
    EXPECT_EQ(d.faulty.Count(DriveCall::OpenRead), opensBefore + 1) << "read through a drive of its own";
    // Only a match has no text to show; each other outcome in the table must have one.
    EXPECT_EQ(BackupGptText(c.outcome) == nullptr, c.outcome == BackupGptOutcome::Matches);
  }
}

// A read of the backup that fails is no verdict on it: the check's failure is
// the read's, with the system's reason; shown, it is a backup not read.
TEST(BackupGptCheck, AFailedReadIsTheFailureNotABrokenBackup) {
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header ? "header" : "entry array");
    DiskImage img(64ull << 20);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(6) - 1, "esp"}});
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.ui.Texts().empty());
    const uint64_t last = img.LastLba();
    // The array's 16384 bytes are the 32 sectors just before the header.
    const DriveArea area = header ? DriveArea::Sectors(last, last) : DriveArea::Sectors(last - 32, last - 1);
    d.faulty.Arm(DriveFault::On(DriveCall::Read, area));
    EXPECT_EQ(CheckLoadedBackupGpt(d.faulty, d.state()), BackupGptOutcome::Unreadable);
    EXPECT_STREQ(BackupGptText(BackupGptOutcome::Unreadable), text::kBackupGptUnreadable);
    // Armed anew so that the second check meets a failing read as well, whatever became of the
    // first fault.
    d.faulty.Arm(DriveFault::On(DriveCall::Read, area));
    const std::unique_ptr<Drive> drive = d.faulty.Open(img.Path(), OpenMode::Read);
    // CheckBackupGpt hands back the failure itself, with its code and message, where
    // CheckLoadedBackupGpt above turned it into the Unreadable outcome.
    const Result<BackupGptOutcome> checked = CheckBackupGpt(*drive, d.state());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.failure().code, FailureCode::ReadFailed);
    EXPECT_STREQ(checked.failure().message, header ? text::kReadGptFailed : text::kReadGptEntriesFailed);
    EXPECT_EQ(checked.failure().systemText, std::strerror(EIO));
  }
}

// Nothing to check where no GPT was loaded.
TEST(BackupGptCheck, NoOutcomeWithoutAGpt) {
  DiskImage mbr(1 << 20), none(1 << 20), badCrc(16ull << 20);
  mbr.WriteMbr({{0x07, 2048, 20480}});
  badCrc.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  // Clears the primary header's CRC and touches nothing at the image's end, so this case shows
  // that a backup is not judged when the primary was refused.
  badCrc.Write(512 + 16, {0, 0, 0, 0});
  for (const DiskImage* img : {&mbr, &none, &badCrc}) {
    TestDialog d({img->Path()});
    d.core.OnInitDialog();
    EXPECT_EQ(CheckLoadedBackupGpt(d.faulty, d.state()), std::nullopt) << img->Path();
  }
}

}  // namespace
}  // namespace quillet::test
