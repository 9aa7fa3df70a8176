// The table saved before a tidy and the undo that puts it back, with sgdisk
// as the peer that reads the same file and the real quillet-cli.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "agreeing_undo_request.h"
#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/text.h"
#include "disk_image.h"
#include "drive/posix_drive.h"
#include "inspect/drive_loading.h"
#include "loop_device.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "run_command.h"
#include "testing/faulty_drive.h"
#include "testing/recording_drive.h"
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

// The undo's plan for `image` back to the table in `file`, as shown before
// the question; empty when the undo is refused.
std::string UndoPlanOf(const std::string& image, const std::string& file) {
  PosixDriveOpener opener(512);
  DriveState s;
  if (!LoadDrive(s, opener, image).ok()) return {};
  std::unique_ptr<Drive> reader = opener.Open(image, OpenMode::Read);
  if (!reader) return {};
  TransferBuffers buffers;
  const std::unique_ptr<UndoPreview> preview = PreviewUndo(s, *reader, SavedTableOf(file), buffers);
  return preview->refused ? std::string() : UndoPlanText(*preview);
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
  void Tidy(const std::string& drive) {
    const CommandResult r = Cli({"tidy", "--margin", "1", "--yes", "--backup", backup_, drive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("パーティションテーブルを保存しました: " + backup_ + "\n"), std::string::npos) << r.err;
  }
  void Tidy() { Tidy(image_); }
  // The tidy through a loop device over the image: a block device keeps the
  // places the tidy vacated as they were, where the image file gets them
  // back as zeros. False when there are no loop devices.
  bool TidyKeepingTheOldPlaces() {
    if (!LoopDevice::WhyUnavailable().empty()) return false;
    LoopDevice loop(image_);
    Tidy(loop.Path());
    return true;
  }

  // The undo of the tidy: the OEM partition's saved place holds `oem`, and
  // the partitions in front of it and the entries are the original's.
  void UndoAndExpectBack(const std::string& oem) {
    const CommandResult undo = Cli({"undo", "--yes", backup_, image_});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(Bytes(image_, kOemStart, kOemSectors), oem);
    EXPECT_EQ(Bytes(image_, 2048, 126 * 2048), Bytes(original_, 2048, 126 * 2048));
    EXPECT_EQ(Bytes(image_, 2, 32), Bytes(original_, 2, 32));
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
  if (!TidyKeepingTheOldPlaces()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  PosixDriveOpener real(512);
  RecordingDriveOpener opener(real);
  DriveState s;
  ASSERT_TRUE(LoadDrive(s, opener, image_).ok());
  AgreeingUndoRequest request;
  const TidyOutcome outcome = Undo(s, opener, SavedTableOf(backup_), request);
  ASSERT_EQ(outcome.end, TidyEnd::Done) << (outcome.failure ? outcome.failure->Text() : "");
  const uint64_t lastLba = 300 * 2048 - 1;
  for (const RecordedWrite& w : opener.Writes()) {
    if (w.givenBack) continue;  // the tidy's place of the OEM partition, vacated
    const uint64_t lba = w.offset / 512;
    EXPECT_TRUE(lba < 34 || lba >= lastLba - 32) << "data written at LBA " << lba;
  }
  EXPECT_EQ(Layout(image_), Layout(original_));
}

// A read of the data compared for the plan that fails is the undo's end,
// with the read's own failure, before the question and before any write;
// it never counts as data that differs.
TEST_F(UndoTest, AFailedReadOfTheComparedDataStopsTheUndo) {
  Tidy();
  const std::string tidied = Sha(image_);
  const DriveArea savedOemPlace = DriveArea::Sectors(kOemStart, kOemStart + kOemSectors - 1);
  const struct {
    DriveCall call;
    const char* message;
  } rows[] = {{DriveCall::Read, text::kReadPartitionFailed}, {DriveCall::Position, text::kSeekReadFailed}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    PosixDriveOpener real(512);
    FaultyDriveOpener opener(real);
    DriveState s;
    ASSERT_TRUE(LoadDrive(s, opener, image_).ok());
    opener.Arm(DriveFault::On(row.call, savedOemPlace));
    struct AskedRequest : AgreeingUndoRequest {
      bool asked = false;
      bool Confirm(const UndoPreview&) override { return asked = true; }
    } request;
    const TidyOutcome outcome = Undo(s, opener, SavedTableOf(backup_), request);
    EXPECT_TRUE(opener.Fired());
    EXPECT_EQ(outcome.end, TidyEnd::Failed);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, FailureCode::ReadFailed);
    EXPECT_STREQ(outcome.failure->message, row.message);
    EXPECT_EQ(outcome.failure->systemText, std::strerror(EIO));
    EXPECT_FALSE(request.asked);
    EXPECT_EQ(opener.Count(DriveCall::Write), 0);
    EXPECT_EQ(Sha(image_), tidied);
  }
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

  // The plan says where the backup stays.
  const std::string plan = UndoPlanOf(image_, backup_);
  EXPECT_NE(plan.find("バックアップGPTはドライブの最終LBA " + std::to_string(lastLba) +
                      " に置いたままにします（保存時は LBA " + std::to_string(300 * 2048 - 1) + "）。"),
            std::string::npos)
      << plan;
  UndoAndExpectBack(written);
  if (HasFatalFailure()) return;
  // The header sgdisk makes of the file on this drive.
  EXPECT_EQ(Bytes(image_, 1, 1), Bytes(loadedBySgdisk, 1, 1));
  EXPECT_EQ(Bytes(image_, lastLba - 32, 33), Bytes(loadedBySgdisk, lastLba - 32, 33));
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0);
  EXPECT_EQ(Cli({"undo", "--yes", backup_, image_}).exitCode, 3);
}

// The unique GUID of partition `number` (sgdisk's numbering) on `img`.
std::string UniqueGuid(const std::string& img, int number) {
  std::string guid =
      ShellOutput("sgdisk -i " + std::to_string(number) + " " + img + " | sed -n 's/^Partition unique GUID: //p'");
  if (!guid.empty()) guid.pop_back();
  return guid;
}

// The saved file at `path` with `slot` placed on `first`..`last` and its
// CRCs made to hold again: no tool writes such a file, but the undo must
// judge one by what it says, not by its CRCs alone.
void PlaceSavedEntry(const std::string& path, int slot, uint64_t first, uint64_t last) {
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(bytes.size(), kTableBackupBytes);
  uint8_t* entries = bytes.data() + 3 * kBackupBlockBytes;
  StoreLe64(gpt::Entry(entries, slot) + gpt::kStartingLbaOffset, first);
  StoreLe64(gpt::Entry(entries, slot) + gpt::kEndingLbaOffset, last);
  for (uint8_t* header : {bytes.data() + kBackupBlockBytes, bytes.data() + 2 * kBackupBlockBytes}) {
    StoreLe32(header + gpt::kEntryArrayCrcOffset, Crc32(entries, gpt::kArrayBytes));
    StoreLe32(header + gpt::kHeaderCrcOffset, 0);
    StoreLe32(header + gpt::kHeaderCrcOffset, Crc32(header, LoadLe32(header + gpt::kHeaderSizeOffset)));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good());
}

// Byte `offset` of the file at `path` made 255.
void OverwriteByte(const std::string& path, uint64_t offset) {
  ASSERT_EQ(
      Shell("printf '\\377' | dd of=" + path + " bs=1 seek=" + std::to_string(offset) + " conv=notrunc status=none"),
      0);
}

// What a refusal case works on: the tidied image and a copy of the saved
// file, each to change before the undo, and the untouched original.
struct RefusalFiles {
  std::string dir, original, img, file;
};

struct RefusalCase {
  const char* name;
  std::function<void(const RefusalFiles&)> change;
  // Lines standard error must hold, "{file}" standing for the saved file.
  std::vector<std::string> lines;
};

constexpr uint64_t kLastLba = 300 * 2048 - 1;
// Free both before and after the tidy: behind the OEM partition's old place
// and in front of its new one.
constexpr uint64_t kAfterTidyStart = kOemStart + kOemSectors + 2048;
const std::string kUndoRefusedLine = "Error: 元に戻せません。ドライブには何も書き込みませんでした。\n";

std::string Lba(uint64_t first, uint64_t last) { return std::to_string(first) + "-" + std::to_string(last); }

const RefusalCase kRefusals[] = {
    {"AnotherDisksBackup",
     [](const RefusalFiles& f) {
       ASSERT_EQ(
           Shell("sgdisk -G " + f.original + " >/dev/null && sgdisk -b " + f.file + " " + f.original + " >/dev/null"),
           0);
     },
     {kUndoRefusedLine, "バックアップはほかのディスクのものです"}},
    {"APartitionGone",
     [](const RefusalFiles& f) { ASSERT_EQ(Shell("sgdisk -d 4 " + f.img + " >/dev/null"), 0); },
     {kUndoRefusedLine, "保存されたパーティション 3「oem」がドライブにありません。"}},
    {"ANewPartitionOverASavedPlace",
     [](const RefusalFiles& f) {
       ASSERT_EQ(Shell("sgdisk -n5:" + std::to_string(kOemStart + 2048) + ":+1M " + f.img + " >/dev/null"), 0);
     },
     {kUndoRefusedLine, "にパーティション 4「」があります。"}},
    // Made in the room the tidy freed, clear of every saved place: the undo
    // would drop it from the table without a word.
    {"APartitionMadeAfterTheTidy",
     [](const RefusalFiles& f) {
       ASSERT_EQ(Shell("sgdisk -n5:" + std::to_string(kAfterTidyStart) + ":+1M -c5:later " + f.img + " >/dev/null"), 0);
     },
     {kUndoRefusedLine, "パーティション 4「later」（LBA " + Lba(kAfterTidyStart, kAfterTidyStart + 2047) +
                            "）は保存されたテーブルにないため、元に戻すとテーブルから消えます。"}},
    {"DuplicateGuidsInTheSavedFile",
     [](const RefusalFiles& f) {
       const std::string copy = f.dir + "/copy.img";
       ASSERT_EQ(Shell("cp " + f.img + " " + copy + " && sgdisk -u 3:" + UniqueGuid(f.img, 1) + " " + copy +
                       " >/dev/null && sgdisk -b " + f.file + " " + copy + " >/dev/null"),
                 0);
     },
     {kUndoRefusedLine, "\n保存されたパーティション 0「esp」と 2「data」の一意GUIDが同じです（"}},
    {"DuplicateGuidsOnTheDrive",
     [](const RefusalFiles& f) {
       ASSERT_EQ(Shell("sgdisk -u 3:" + UniqueGuid(f.img, 1) + " " + f.img + " >/dev/null"), 0);
     },
     {kUndoRefusedLine, "\nパーティション 0「esp」と 2「data」の一意GUIDが同じです（"}},
    {"ASavedEntryBeyondTheDrive",
     [](const RefusalFiles& f) { PlaceSavedEntry(f.file, 3, kLastLba + 2049, kLastLba + 2048 + kOemSectors); },
     {kUndoRefusedLine, "保存されたパーティション 3「oem」の位置 LBA " +
                            Lba(kLastLba + 2049, kLastLba + 2048 + kOemSectors) +
                            " はドライブの外にあります（最終LBA " + std::to_string(kLastLba) + "）。"}},
    {"ASavedEntryStraddlingTheEnd",
     [](const RefusalFiles& f) { PlaceSavedEntry(f.file, 3, kLastLba - 1000, kLastLba + 1000); },
     {kUndoRefusedLine, "保存されたパーティション 3「oem」の位置 LBA " + Lba(kLastLba - 1000, kLastLba + 1000) +
                            " はドライブの外にあります"}},
    {"ASavedEntryOverTheBackupGpt",
     [](const RefusalFiles& f) { PlaceSavedEntry(f.file, 3, kLastLba - 200, kLastLba - 20); },
     {kUndoRefusedLine, "保存されたパーティション 3「oem」の位置 LBA " + Lba(kLastLba - 200, kLastLba - 20) +
                            " はGPTの領域 LBA " + Lba(kLastLba - 32, kLastLba) + " に重なります。"}},
    {"ASavedEntryOverThePrimaryGpt",
     [](const RefusalFiles& f) { PlaceSavedEntry(f.file, 0, 20, 2047); },
     {kUndoRefusedLine, "保存されたパーティション 0「esp」の位置 LBA 20-2047 はGPTの領域 LBA 0-33 に重なります。"}},
    // The drive grew since the tidy, its backup still at the old end: the
    // saved place lies on the drive and clear of every GPT area, but behind
    // the saved table's own usable area.
    {"ASavedEntryBehindTheOldBackup",
     [](const RefusalFiles& f) {
       ASSERT_EQ(Shell("truncate -s 400M " + f.img), 0);
       PlaceSavedEntry(f.file, 3, kLastLba + 1000, kLastLba + 999 + kOemSectors);
     },
     {kUndoRefusedLine,
      "保存されたパーティション 3「oem」の位置 LBA " + Lba(kLastLba + 1000, kLastLba + 999 + kOemSectors) +
          " は保存されたGPTの使用可能な範囲 LBA 34-" + std::to_string(kLastLba - 33) + " の外にあります。"}},
    // A FIFO with no writer would block the open for ever.
    {"AFifoAsTheSavedFile",
     [](const RefusalFiles& f) { ASSERT_EQ(Shell("rm " + f.file + " && mkfifo " + f.file), 0); },
     {"Error: バックアップファイルを読み込めません。\n{file}\n通常のファイルではありません。\n"}},
    // The backup header's FirstUsableLBA (34) made 255, its CRC left as it was.
    {"ABadBackupHeaderCrc",
     [](const RefusalFiles& f) { OverwriteByte(f.file, 2 * kBackupBlockBytes + gpt::kFirstUsableLbaOffset); },
     {"Error: バックアップファイルの内容が正しくありません。\n{file}\n"}},
    // A byte of the OEM partition's name, the CRCs left as they were.
    {"ABadEntryArrayCrc",
     [](const RefusalFiles& f) {
       OverwriteByte(f.file, 3 * kBackupBlockBytes + 3 * gpt::kEntryBytes + gpt::kNameOffset);
     },
     {"Error: バックアップファイルの内容が正しくありません。\n{file}\n"}},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UndoRefusal : public UndoTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal comes before the question with its reason, exit status 1,
// and leaves the image byte for byte as it was.
TEST_P(UndoRefusal, ComesBeforeAnyWriteWithItsReason) {
  Tidy();
  const RefusalFiles f{dir_, original_, image_, dir_ + "/case.gpt"};
  ASSERT_EQ(Shell("cp " + backup_ + " " + f.file), 0);
  GetParam().change(f);
  if (HasFatalFailure()) return;
  const std::string before = Sha(image_);
  // No --yes and no terminal: a question asked would end the run as cancelled.
  const CommandResult r = Cli({"undo", f.file, image_});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (std::string line : GetParam().lines) {
    if (const size_t at = line.find("{file}"); at != std::string::npos) line.replace(at, 6, f.file);
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find(text::kConfirmUndo), std::string::npos) << r.err;
  EXPECT_EQ(Sha(image_), before);
}

INSTANTIATE_TEST_SUITE_P(Undo, UndoRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The tidy refuses two partitions sharing a unique GUID before its question,
// and its plan says the same.
TEST_F(UndoTest, TheTidyRefusesDuplicateGuids) {
  ASSERT_EQ(Shell("sgdisk -u 3:" + UniqueGuid(image_, 1) + " " + image_ + " >/dev/null"), 0);
  const std::string before = Sha(image_);
  const std::string refusal =
      "Error: 一意GUIDが同じパーティションがあるため整理できません。\nパーティション 0「esp」と "
      "2「data」の一意GUIDが同じ"
      "です（" +
      UniqueGuid(image_, 1) + "）。\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tidy", "--margin", "1", "--backup", backup_, image_},
        std::vector<std::string>{"plan", "--margin", "1", image_}}) {
    SCOPED_TRACE(args[0]);
    const CommandResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text::kConfirmTidy), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Sha(image_), before);
}

// A drive that grew behind its backup GPT after the tidy (copied onto a
// bigger disk): the undo moves the backup to the last LBA before it writes
// the primary (firmware looks for a copy there only), says so in its plan,
// and leaves a table sgdisk finds no fault with; with the OEM partition
// written at its new place since, and with nothing written (no data moves,
// the backup's move and the saved table are the whole run).
class GrownDiskUndo : public UndoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GrownDiskUndo, MovesTheBackupToTheLastLbaFirst) {
  const bool writtenSince = GetParam();
  Tidy();
  ASSERT_EQ(Shell("truncate -s 400M " + image_), 0);
  const uint64_t lastLba = 400 * 2048 - 1;
  const uint64_t newStart =
      std::stoull(ShellOutput("sgdisk -i 4 " + image_ + " | sed -n 's/^First sector: \\([0-9]*\\).*/\\1/p'"));
  ASSERT_LT(newStart, kLastLba) << "the OEM partition stays in front of the old end";
  if (writtenSince) {
    ASSERT_EQ(Shell("head -c 1048576 /dev/urandom | dd of=" + image_ + " bs=512 seek=" + std::to_string(newStart + 3) +
                    " conv=notrunc status=none"),
              0);
  }
  const std::string written = Bytes(image_, newStart, kOemSectors);
  const std::string plan = UndoPlanOf(image_, backup_);
  EXPECT_NE(plan.find("バックアップGPT: LBA " + std::to_string(kLastLba) + " → LBA " + std::to_string(lastLba) + "\n"),
            std::string::npos)
      << plan;
  UndoAndExpectBack(written);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0) << ShellOutput("sgdisk -v " + image_);
  const std::string primary =
      ShellOutput("dd if=" + image_ + " bs=512 skip=1 count=1 status=none | od -An -tu8 -j32 -N8");
  EXPECT_EQ(std::stoull(primary), lastLba);
  EXPECT_EQ(
      ShellOutput("dd if=" + image_ + " bs=512 skip=" + std::to_string(lastLba) + " count=1 status=none | head -c 8"),
      "EFI PART");
  EXPECT_EQ(Cli({"undo", "--yes", backup_, image_}).exitCode, 3);
}

INSTANTIATE_TEST_SUITE_P(Undo, GrownDiskUndo, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WrittenSince" : "NothingWrittenSince"; });

// A backup GPT damaged since the tidy: the undo's plan names its rewrite, a
// write of the run like the moves, and the run leaves both copies valid.
TEST_F(UndoTest, ABrokenBackupsRewriteStandsInThePlan) {
  Tidy();
  ASSERT_EQ(Shell("printf 'XXXX' | dd of=" + image_ + " bs=1 seek=" + std::to_string(kLastLba * 512 + 16) +
                  " conv=notrunc status=none"),
            0);
  const std::string plan = UndoPlanOf(image_, backup_);
  EXPECT_NE(plan.find(std::string(text::kBackupGptCrcInvalid) + "\n"), std::string::npos) << plan;
  EXPECT_NE(
      plan.find(Format(text::kRepairPlanBackup, (unsigned long long)(kLastLba - 32), (unsigned long long)(kLastLba)) +
                "\n"),
      std::string::npos)
      << plan;
  const CommandResult r = Cli({"undo", "--yes", backup_, image_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0) << ShellOutput("sgdisk -v " + image_);
}

// The moved partition written between the question and the run, on a drive
// whose backup the run rewrote first: the undo stops before any move, and
// its outcome still tells the rewrite, which is on the drive.
TEST_F(UndoTest, ADriveChangedAfterTheBackupsRewriteStillTellsTheRewrite) {
  // The OEM partition's saved place still holds its bytes: the undo plans
  // no move until the write at the question.
  if (!TidyKeepingTheOldPlaces()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  ASSERT_EQ(Shell("printf 'XXXX' | dd of=" + image_ + " bs=1 seek=" + std::to_string(kLastLba * 512 + 16) +
                  " conv=notrunc status=none"),
            0);
  const uint64_t newStart =
      std::stoull(ShellOutput("sgdisk -i 4 " + image_ + " | sed -n 's/^First sector: \\([0-9]*\\).*/\\1/p'"));
  ASSERT_NE(newStart, kOemStart);
  struct WritingAtTheQuestion : AgreeingUndoRequest {
    std::function<void()> write;
    bool Confirm(const UndoPreview&) override {
      write();
      return true;
    }
  } request;
  request.write = [&] {
    ASSERT_EQ(Shell("head -c 65536 /dev/urandom | dd of=" + image_ + " bs=512 seek=" + std::to_string(newStart + 8) +
                    " conv=notrunc status=none"),
              0);
  };
  PosixDriveOpener opener(512);
  DriveState s;
  ASSERT_TRUE(LoadDrive(s, opener, image_).ok());
  const std::string oemNow = Bytes(image_, kOemStart, kOemSectors);
  const TidyOutcome outcome = Undo(s, opener, SavedTableOf(backup_), request);
  ASSERT_EQ(outcome.end, TidyEnd::DriveChanged) << (outcome.failure ? outcome.failure->Text() : "");
  EXPECT_TRUE(outcome.backupRewritten);
  EXPECT_EQ(Bytes(image_, kOemStart, kOemSectors), oemNow) << "nothing moved";
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0) << ShellOutput("sgdisk -v " + image_);
}

// A partition of 2^32 sectors or more that never moved compares as equal:
// a 2.2 TiB data partition on a 4 TiB image (sparse) goes back like any.
TEST_F(UndoTest, APartitionOfTwoToTheThirtyTwoSectorsGoesBack) {
  ASSERT_EQ(Shell("rm -f " + image_ + " && truncate -s 4T " + image_ +
                  " && sgdisk -o -n1:1M:+10M -t1:EF00 -c1:esp -n2:0:+2200G -t2:0700 -c2:data"
                  " -n3:0:+20M -t3:2700 -c3:oem " +
                  image_ + " >/dev/null"),
            0);
  const uint64_t dataSectors = 2200ull << 21;
  ASSERT_GE(dataSectors, uint64_t(1) << 32);
  const uint64_t oemStart = 2048 + 10 * 2048 + dataSectors;
  ASSERT_EQ(Shell("head -c " + std::to_string(kOemSectors * 512) + " /dev/urandom | dd of=" + image_ +
                  " bs=512 seek=" + std::to_string(oemStart) + " conv=notrunc status=none"),
            0);
  const std::string oem = Bytes(image_, oemStart, kOemSectors);
  const std::string entries = Bytes(image_, 2, 32);
  Tidy();
  ASSERT_NE(Bytes(image_, 2, 32), entries) << "the OEM partition moved to the end";
  const CommandResult undo = Cli({"undo", "--yes", backup_, image_});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Bytes(image_, 2, 32), entries);
  EXPECT_EQ(Bytes(image_, oemStart, kOemSectors), oem);
  EXPECT_EQ(Shell("sgdisk -v " + image_ + " | grep -q 'No problems found'"), 0) << ShellOutput("sgdisk -v " + image_);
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
