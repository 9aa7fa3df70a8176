// The table saved before a tidy and the undo that puts it back, with sgdisk
// as the peer that reads the same file and the real quillet-cli.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "agreeing_undo_request.h"
#include "disk_image.h"
#include "drive/posix_drive.h"
#include "inspect/drive_loading.h"
#include "loop_device.h"
#include "run_command.h"
#include "testing/recording_drive.h"
#include "tidy/plan_text.h"
#include "tidy/undo_command.h"

namespace quillet::test {
namespace {

// ESP, MSR, data and a 20 MiB OEM partition right behind the data, as a
// partitioning tool lays them out: the tidy moves the OEM to the end.
constexpr uint64_t kOemStart = 2048 + (10 + 16 + 100) * 2048;
constexpr uint64_t kOemSectors = 20 * 2048;

void MakeImage(const std::string& path) {
  ASSERT_EQ(Shell("rm -f " + path + " && truncate -s 300M " + path +
                  " && sgdisk -o -n1:1M:+10M -t1:EF00 -c1:esp -n2:0:+16M -t2:0C01 -n3:0:+100M -t3:0700 -c3:data"
                  " -n4:0:+20M -t4:2700 -c4:oem " +
                  path + " >/dev/null"),
            0);
  // Distinct bytes in every partition, so that a misplaced copy shows.
  ASSERT_EQ(Shell("openssl enc -aes-128-ctr -nosalt -pass pass:q -in /dev/zero 2>/dev/null | head -c " +
                  std::to_string((kOemStart + kOemSectors - 2048) * 512) + " | dd of=" + path +
                  " bs=512 seek=2048 conv=notrunc status=none"),
            0);
}

std::string Bytes(const std::string& path, uint64_t lba, uint64_t count) {
  return ShellOutput("dd if=" + path + " bs=512 skip=" + std::to_string(lba) + " count=" + std::to_string(count) +
                     " status=none | sha256sum");
}

// Both tables and every partition's bytes where the table places them.
std::string Layout(const std::string& path) {
  return Bytes(path, 0, 34) + ShellOutput("tail -c 16896 " + path + " | sha256sum") + Bytes(path, 2048, 10 * 2048) +
         Bytes(path, 2048 + 26 * 2048, 100 * 2048) + Bytes(path, kOemStart, kOemSectors);
}

std::string Sha(const std::string& path) { return ShellOutput("sha256sum < " + path); }

SavedTable SavedTableOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const Result<SavedTable> saved = ParseTableBackup(bytes);
  if (!saved) throw std::runtime_error("not a saved table: " + path);
  return saved.value();
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ShellOutput("mktemp -d");
    dir_.pop_back();
    original_ = dir_ + "/original.img";
    image_ = dir_ + "/disk.img";
    backup_ = dir_ + "/table.gpt";
    MakeImage(original_);
    ASSERT_EQ(Shell("cp " + original_ + " " + image_), 0);
  }
  void TearDown() override { Shell("rm -rf " + dir_); }

  CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUILLET_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }
  void Tidy() {
    const CommandResult r = Cli({"tidy", "--margin", "1", "--yes", "--backup", backup_, image_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("パーティションテーブルを保存しました: " + backup_ + "\n"), std::string::npos) << r.err;
  }

  std::string dir_, original_, image_, backup_;
};

// The file is sgdisk's own backup of the table as loaded, byte for byte, and
// sgdisk puts that table back from it.
TEST_F(UndoTest, BackupIsSgdisksAndLoadsBack) {
  ASSERT_EQ(Shell("sgdisk -b " + dir_ + "/sgdisk.gpt " + original_ + " >/dev/null"), 0);
  Tidy();
  EXPECT_EQ(Shell("cmp " + backup_ + " " + dir_ + "/sgdisk.gpt"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(backup_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_NE(Layout(image_), Layout(original_));
  ASSERT_EQ(Shell("sgdisk --load-backup=" + backup_ + " " + image_ + " >/dev/null"), 0);
  EXPECT_EQ(Bytes(image_, 0, 34), Bytes(original_, 0, 34));
  EXPECT_EQ(ShellOutput("tail -c 16896 " + image_ + " | sha256sum"),
            ShellOutput("tail -c 16896 " + original_ + " | sha256sum"));
}

// The same on a drive with 4096-byte sectors: the blocks stay 512 bytes.
TEST_F(UndoTest, BackupOnFourKSectorsIsSgdisks) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(Shell("truncate -s 300M " + image_), 0);
  LoopDevice loop(image_, 4096);
  ASSERT_EQ(Shell("sgdisk -Z " + loop.Path() +
                  " >/dev/null 2>&1; sgdisk -o -n1:1M:+10M -t1:EF00 -n2:0:+100M -t2:0700"
                  " -n3:0:+20M -t3:2700 " +
                  loop.Path() + " >/dev/null && sgdisk -b " + dir_ + "/sgdisk.gpt " + loop.Path() + " >/dev/null"),
            0);
  const CommandResult r = Cli({"tidy", "--margin", "1", "--yes", "--backup", backup_, loop.Path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Shell("cmp " + backup_ + " " + dir_ + "/sgdisk.gpt"), 0);
  const CommandResult undo = Cli({"undo", "--yes", backup_, loop.Path()});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Shell("sgdisk -v " + loop.Path() + " | grep -q 'No problems found'"), 0);
  EXPECT_EQ(Shell("sgdisk -i 3 " + loop.Path() + " | grep -q 'First sector: 28416'"), 0);
}

// Nothing written since the tidy: the layout is back and the only writes
// are the two table copies.
TEST_F(UndoTest, NothingWrittenSinceMovesNoData) {
  Tidy();
  PosixDriveOpener real(512);
  RecordingDriveOpener opener(real);
  DriveState s;
  ASSERT_TRUE(LoadDrive(s, opener, image_).ok());
  AgreeingUndoRequest request;
  const TidyOutcome outcome = Undo(s, opener, SavedTableOf(backup_), request);
  ASSERT_EQ(outcome.end, TidyEnd::Done) << (outcome.failure ? outcome.failure->Text() : "");
  const uint64_t lastLba = 300 * 2048 - 1;
  for (const RecordedWrite& w : opener.Writes()) {
    const uint64_t lba = w.offset / 512;
    EXPECT_TRUE(lba < 34 || lba >= lastLba - 32) << "data written at LBA " << lba;
  }
  EXPECT_EQ(Layout(image_), Layout(original_));
}

// The moved partition written at its new place: the new bytes go back to
// the old place, by the tidy's verified copy; the others stay intact.
TEST_F(UndoTest, NewBytesComeBack) {
  Tidy();
  const uint64_t newStart =
      std::stoull(ShellOutput("sgdisk -i 4 " + image_ + " | sed -n 's/^First sector: \\([0-9]*\\).*/\\1/p'"));
  ASSERT_NE(newStart, kOemStart);
  ASSERT_EQ(Shell("head -c 1048576 /dev/urandom | dd of=" + image_ + " bs=512 seek=" + std::to_string(newStart + 100) +
                  " conv=notrunc status=none"),
            0);
  const std::string written = Bytes(image_, newStart, kOemSectors);
  const CommandResult r = Cli({"undo", "--yes", backup_, image_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Bytes(image_, kOemStart, kOemSectors), written);
  EXPECT_EQ(Bytes(image_, 0, 34), Bytes(original_, 0, 34));
  EXPECT_EQ(Bytes(image_, 2048, 126 * 2048), Bytes(original_, 2048, 126 * 2048));
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0);
  // Done once: a second undo finds nothing to do.
  EXPECT_EQ(Cli({"undo", "--yes", backup_, image_}).exitCode, 3);
}

// A drive grown behind its backup GPT, tidied with the backup moved to the
// last LBA, and the OEM partition written at its new place since: the undo
// brings the new bytes back to the saved place, puts the saved entries and
// header back, and leaves the backup at the last LBA, where sgdisk
// --load-backup of the same file puts it too.
TEST_F(UndoTest, AfterTheBackupMovedToTheEnd) {
  ASSERT_EQ(Shell("truncate -s 400M " + original_ + " && cp " + original_ + " " + image_), 0);
  const CommandResult tidy =
      Cli({"tidy", "--margin", "1", "--move-backup-to-end", "--yes", "--backup", backup_, image_});
  ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
  const uint64_t lastLba = 400 * 2048 - 1;
  const auto field = [&](const std::string& name) {
    return ShellOutput("sgdisk -p " + image_ + " | sed -n 's/^" + name + "//p'");
  };
  ASSERT_EQ(field("First usable sector is 34, last usable sector is "), std::to_string(lastLba - 33) + "\n");
  const uint64_t newStart =
      std::stoull(ShellOutput("sgdisk -i 4 " + image_ + " | sed -n 's/^First sector: \\([0-9]*\\).*/\\1/p'"));
  ASSERT_GT(newStart, 300u * 2048) << "the OEM partition moved behind the old end";
  ASSERT_EQ(Shell("head -c 1048576 /dev/urandom | dd of=" + image_ + " bs=512 seek=" + std::to_string(newStart + 7) +
                  " conv=notrunc status=none"),
            0);
  const std::string written = Bytes(image_, newStart, kOemSectors);
  const std::string loadedBySgdisk = dir_ + "/sgdisk.img";
  ASSERT_EQ(Shell("cp " + image_ + " " + loadedBySgdisk + " && sgdisk --load-backup=" + backup_ + " " + loadedBySgdisk +
                  " >/dev/null 2>&1"),
            0);

  {
    // The plan says where the backup stays.
    PosixDriveOpener opener(512);
    DriveState s;
    ASSERT_TRUE(LoadDrive(s, opener, image_).ok());
    std::unique_ptr<Drive> reader = opener.Open(image_, OpenMode::Read);
    ASSERT_TRUE(reader);
    TransferBuffers buffers;
    const std::unique_ptr<UndoPreview> preview = PreviewUndo(s, *reader, SavedTableOf(backup_), buffers);
    ASSERT_FALSE(preview->refused) << preview->refused->Text();
    EXPECT_NE(
        UndoPlanText(*preview).find("バックアップGPTはドライブの最終LBA " + std::to_string(lastLba) +
                                    " に置いたままにします（保存時は LBA " + std::to_string(300 * 2048 - 1) + "）。"),
        std::string::npos)
        << UndoPlanText(*preview);
  }
  const CommandResult undo = Cli({"undo", "--yes", backup_, image_});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Bytes(image_, kOemStart, kOemSectors), written);
  EXPECT_EQ(Bytes(image_, 2048, 126 * 2048), Bytes(original_, 2048, 126 * 2048));
  // The saved entries, and the header sgdisk makes of the file on this drive.
  EXPECT_EQ(Bytes(image_, 2, 32), Bytes(original_, 2, 32));
  EXPECT_EQ(Bytes(image_, 1, 1), Bytes(loadedBySgdisk, 1, 1));
  EXPECT_EQ(Bytes(image_, lastLba - 32, 33), Bytes(loadedBySgdisk, lastLba - 32, 33));
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0);
  EXPECT_EQ(Cli({"undo", "--yes", backup_, image_}).exitCode, 3);
}

// Each refusal names its reason and leaves the image byte for byte as it was.
TEST_F(UndoTest, RefusalsWriteNothing) {
  Tidy();
  struct Case {
    const char* name;
    std::string change;  // a shell command on {img}, the tidied image
    std::string line;
  };
  const std::string other = dir_ + "/other.gpt";
  const Case cases[] = {
      {"another disk's backup",
       "sgdisk -G " + original_ + " >/dev/null && sgdisk -b " + other + " " + original_ + " >/dev/null",
       "バックアップはほかのディスクのものです"},
      {"a partition gone", "sgdisk -d 4 {img} >/dev/null", "保存されたパーティション 3「oem」がドライブにありません。"},
      {"a new partition over a saved place", "sgdisk -n5:" + std::to_string(kOemStart + 2048) + ":+1M {img} >/dev/null",
       "にパーティション 4「」があります。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string img = dir_ + "/case.img";
    ASSERT_EQ(Shell("cp " + image_ + " " + img), 0);
    std::string change = c.change;
    if (const size_t at = change.find("{img}"); at != std::string::npos) change.replace(at, 5, img);
    ASSERT_EQ(Shell(change), 0);
    const std::string before = Sha(img);
    const CommandResult r = Cli({"undo", "--yes", change.find(other) != std::string::npos ? other : backup_, img});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Error: 元に戻せません。ドライブには何も書き込みませんでした。\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(Sha(img), before);
  }
}

// A backup that cannot be written refuses the tidy before the drive's first
// write: a read-only file system and a full one.
TEST_F(UndoTest, BackupFailureRefusesTheTidy) {
  const std::string mount = dir_ + "/mnt";
  ASSERT_EQ(Shell("mkdir " + mount), 0);
  struct Case {
    const char* options;
    const char* reason;
  };
  for (const Case& c : {Case{"ro,size=1m", "Read-only file system"}, Case{"size=8k", "No space left on device"}}) {
    SCOPED_TRACE(c.options);
    if (Shell(std::string("mount -t tmpfs -o ") + c.options + " none " + mount) != 0)
      GTEST_SKIP() << "tmpfs does not mount here";
    const std::string file = mount + "/table.gpt";
    const CommandResult r = Cli({"tidy", "--margin", "1", "--yes", "--backup", file, image_});
    Shell("umount " + mount);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(
        r.err.find("Error: パーティションテーブルのバックアップを保存できないため、ドライブには何も書き込みませんでし"
                   "た。\n" +
                   file + "\n" + c.reason),
        std::string::npos)
        << r.err;
    EXPECT_EQ(Sha(image_), Sha(original_));
  }
}

// Without --backup the file goes to the default folder (as root
// /var/lib/quillet/backups) under a name made of the disk GUID and the UTC
// time, private to its owner.
TEST_F(UndoTest, DefaultPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the default folder for root";
  const CommandResult r = Cli({"tidy", "--margin", "1", "--yes", image_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string guid = ShellOutput("sgdisk -p " + original_ + " | sed -n 's/^Disk identifier (GUID): //p'");
  const std::string prefix =
      "パーティションテーブルを保存しました: /var/lib/quillet/backups/" + guid.substr(0, 36) + "-";
  const size_t at = r.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string path = r.err.substr(r.err.find('/', at), r.err.find('\n', at) - r.err.find('/', at));
  EXPECT_EQ(path.size() - path.rfind('/') - 1, 36 + 1 + 16 + 4) << path;
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  ASSERT_EQ(::stat("/var/lib/quillet/backups", &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(Cli({"undo", "--yes", path, image_}).exitCode, 0);
  EXPECT_EQ(Layout(image_), Layout(original_));
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace quillet::test
