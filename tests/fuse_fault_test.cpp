// The tidy's failure paths end to end: the real quillet-cli on a loop device
// over a FUSE file that fails chosen reads, writes and fsyncs with EIO, as a
// failing drive does, and a SIGTERM that arrives in the middle of the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "disk_image.h"
#include "faulty_fuse_disk.h"
#include "gpt/disk_layout.h"
#include "res/messages.h"
#include "run_command.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

// Mounts `img` through the FUSE helper and attaches a loop device; the
// reason to skip when this machine cannot.
std::string Attach(std::optional<FaultyFuseDisk>& disk, const DiskImage& img,
                   const std::vector<std::string>& helperArgs = {}) {
  if (std::string why = FaultyFuseDisk::WhyUnavailable(); !why.empty()) return why;
  try {
    disk.emplace(img.Path(), img.SectorSize(), helperArgs);
  } catch (const FuseMountRefused& e) {
    return e.what();
  }
  return {};
}

// The helper's byte range for `count` sectors from `lba`.
std::string SectorBytes(const DiskImage& img, uint64_t lba, uint64_t count) {
  return std::to_string(lba * img.SectorSize()) + "-" + std::to_string((lba + count) * img.SectorSize());
}

// Sectors of one GPT entry array.
uint64_t ArraySectors(const DiskImage& img) { return gpt::kArrayBytes / img.SectorSize(); }

enum class Layout {
  Moves,     // data, then an ESP that moves to the front and an OEM partition that moves to the end
  StopOver,  // an ESP at 2 MiB that moves down onto its own sectors, by way of free space
};

// The layout on a 128 MiB image, in MiB of its sector size (u), filled with
// patterns.
struct TestLayout {
  TestLayout(uint32_t sectorSize, Layout layout = Layout::Moves) : img(128ull << 20, sectorSize), u(img.MiB(1)) {
    if (layout == Layout::Moves)
      img.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"},
                    {kEsp, 12 * u, 17 * u + 6, "esp"},
                    {kOem, 18 * u, 19 * u + 99, "oem"}});
    else
      img.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 2 * u, 6 * u + 6, "esp"}});
    img.FillPattern(u, 18 * u + 100, 6);
  }
  std::vector<uint8_t> PrimaryArea() const { return img.ReadSectors(0, 2 + ArraySectors(img)); }
  std::vector<uint8_t> BackupArea() const {
    return img.ReadSectors(img.LastLba() - ArraySectors(img), ArraySectors(img) + 1);
  }

  DiskImage img;
  uint64_t u;
};

constexpr const char* kConfirmed = "問い合わせ: 本当に実行しますか？ [y/N] y\n";

std::string ErrorLine(const std::string& message) { return std::string("Error: ") + message + "\n"; }
// A message with the failing drive's reason on a line of its own.
std::string WithReason(const char* message) { return std::string(message) + "\nInput/output error"; }

enum class Fault {
  EspSourceRead,
  EspDestinationWrite,
  EveryFsync,
  PrimaryHeaderWrite,
  PrimaryEntriesWrite,
  FsyncAfterTheData,
  BackupWrite,
};

// The control command that arms the fault on this layout.
std::string ArmCommand(Fault fault, const TestLayout& l) {
  const DiskImage& img = l.img;
  switch (fault) {
    case Fault::EspSourceRead:  // in the ESP's second 2 MiB chunk: the first is copied already
      return "read " + SectorBytes(img, 15 * l.u, 1);
    case Fault::EspDestinationWrite:  // the ESP goes to LBA u; its second 2 MiB there fails
      return "write " + SectorBytes(img, 4 * l.u, 1);
    case Fault::EveryFsync:
      return "fsync 0";
    case Fault::PrimaryHeaderWrite:
      return "write " + SectorBytes(img, 1, 1);
    case Fault::PrimaryEntriesWrite:
      return "write " + SectorBytes(img, 2, ArraySectors(img));
    case Fault::FsyncAfterTheData:  // the moved data's flush passes, the primary table's fails
      return "fsync 1";
    case Fault::BackupWrite:
      return "write " + SectorBytes(img, img.LastLba() - ArraySectors(img), ArraySectors(img) + 1);
  }
  return {};
}

// What a GPT copy on the image is after the failed tidy.
enum class Copy { Old, New, Invalid };

class FuseFaultTidy : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FuseFaultTidy, FailureOnTheDriveIsReportedAndEveryPartitionStaysWhereAValidTableSays) {
  const std::string writeFailed = ErrorLine(Format(text::kWritePartitionFailed, "Input/output error"));
  const std::string uncertain = std::string(text::kTablePrimaryUncertain) + "\n";
  // Stopped before the first table write: what was copied lies in free room.
  const std::string leftAsItWas = std::string(text::kDriveLeftAsItWas) + "\n";
  struct Case {
    const char* name;
    Layout layout;
    Fault fault;
    int status;
    std::string err;  // after the confirmation
    Copy primary;
    Copy backup;
  };
  const Case cases[] = {
      {"read error in the ESP's source", Layout::Moves, Fault::EspSourceRead, 1,
       ErrorLine(WithReason(text::kReadPartitionFailed)) + leftAsItWas, Copy::Old, Copy::Old},
      {"write error in the ESP's destination", Layout::Moves, Fault::EspDestinationWrite, 1, writeFailed + leftAsItWas,
       Copy::Old, Copy::Old},
      {"every fsync fails", Layout::Moves, Fault::EveryFsync, 1, writeFailed + leftAsItWas, Copy::Old, Copy::Old},
      {"write error on the primary header", Layout::Moves, Fault::PrimaryHeaderWrite, 5,
       ErrorLine(WithReason(text::kWriteGptFailed)) + uncertain, Copy::Old, Copy::Old},
      {"write error on the primary entries", Layout::Moves, Fault::PrimaryEntriesWrite, 5,
       ErrorLine(WithReason(text::kWriteGptEntriesFailed)) + uncertain, Copy::Invalid, Copy::Old},
      {"the primary table's fsync fails", Layout::Moves, Fault::FsyncAfterTheData, 5,
       ErrorLine(WithReason(text::kWriteGptFailed)) + uncertain, Copy::New, Copy::Old},
      {"write error on the backup", Layout::Moves, Fault::BackupWrite, 5,
       ErrorLine(WithReason(text::kWriteGptEntriesFailed)) + text::kTablePrimaryNewBackupUnfinished + "\n", Copy::New,
       Copy::Old},
      // Both copies name the stop-over before the second hop begins.
      {"write error in the second hop through a stop-over", Layout::StopOver, Fault::EspDestinationWrite, 5,
       writeFailed + text::kTableIntermediate + "\n", Copy::New, Copy::New},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestLayout l(GetParam(), c.layout);
    const PartitionBytes before = SnapshotPartitions(l.img);
    const std::vector<uint8_t> oldPrimary = l.PrimaryArea(), oldBackup = l.BackupArea();
    const std::vector<uint8_t> oldEntries = ReadTable(l.img).entries;

    std::optional<FaultyFuseDisk> disk;
    if (const std::string why = Attach(disk, l.img); !why.empty()) GTEST_SKIP() << why;
    disk->Arm(ArmCommand(c.fault, l));
    const CommandResult r =
        RunCommand({QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--yes", disk->LoopPath()});
    EXPECT_GT(disk->Counters().failed, 0u) << "the fault never fired";
    disk->Close();

    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(r.err, kConfirmed + c.err);
    EXPECT_EQ(r.out, "");
    const TableOnDisk t = ReadTable(l.img);
    const auto expectCopy = [&](const char* which, Copy expected, bool valid, const std::vector<uint8_t>& entries,
                                const std::vector<uint8_t>& area, const std::vector<uint8_t>& oldArea) {
      SCOPED_TRACE(which);
      switch (expected) {
        case Copy::Old:
          EXPECT_TRUE(area == oldArea) << "the GPT area changed";
          break;
        case Copy::New:
          EXPECT_TRUE(valid);
          EXPECT_TRUE(entries != oldEntries) << "the table was not rewritten";
          break;
        case Copy::Invalid:
          EXPECT_FALSE(valid);
          break;
      }
      // The data must be wherever a valid copy places it.
      if (valid) ExpectPartitionsIntact(l.img, entries, before);
    };
    expectCopy("primary", c.primary, t.primaryValid, t.primaryValid ? t.entries : std::vector<uint8_t>(),
               l.PrimaryArea(), oldPrimary);
    expectCopy("backup", c.backup, t.backupValid, t.backupEntries, l.BackupArea(), oldBackup);
  }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, FuseFaultTidy, ::testing::Values(512u, 4096u),
                         [](const auto& info) { return "Sector" + std::to_string(info.param); });

// A drive that grew after its table was written, tidied with
// --move-backup-to-end: a failure at each step of moving the backup leaves a
// valid table that places every partition on intact data, and the status
// and lines say which.
TEST_P(FuseFaultTidy, FailureWhileTheBackupMovesToTheNewEnd) {
  const std::string done = std::string(text::kCaptionDone) + ": " + text::kTidyDone + "\n";
  const std::string restart = std::string(text::kCaptionRun) + ": " + text::kRestartPc + "\n";
  enum class Step { NewBackupArray, PrimaryAfterTheNewBackup, ClearingTheOldHeader };
  struct Case {
    const char* name;
    Step step;
    int status;
    std::string err;  // after the confirmation
    bool primaryNew;
    bool backupAtEndValid;
  };
  const Case cases[] = {
      {"write error on the new backup array", Step::NewBackupArray, 1,
       ErrorLine(WithReason(text::kWriteGptEntriesFailed)), false, false},
      {"write error on the primary after the new backup", Step::PrimaryAfterTheNewBackup, 5,
       ErrorLine(WithReason(text::kWriteGptFailed)) + text::kTableBackupNew + "\n", false, true},
      {"write error clearing the old backup header", Step::ClearingTheOldHeader, 0,
       done + text::kCaptionWarning + ": " + Format(text::kOldBackupHeaderLeft, "Input/output error") + "\n" + restart,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLayout l(GetParam());
    const uint64_t oldAlternate = l.img.LastLba();
    l.img.Grow(256ull << 20);
    const uint64_t last = l.img.LastLba();
    const PartitionBytes before = SnapshotPartitions(l.img);
    const std::vector<uint8_t> oldPrimary = l.PrimaryArea();
    const std::vector<uint8_t> oldBackup =
        l.img.ReadSectors(oldAlternate - ArraySectors(l.img), ArraySectors(l.img) + 1);

    std::optional<FaultyFuseDisk> disk;
    if (const std::string why = Attach(disk, l.img); !why.empty()) GTEST_SKIP() << why;
    switch (c.step) {
      case Step::NewBackupArray:
        disk->Arm("write " + SectorBytes(l.img, last - ArraySectors(l.img), ArraySectors(l.img)));
        break;
      case Step::PrimaryAfterTheNewBackup:
        disk->Arm("write " + SectorBytes(l.img, 1, 1));
        break;
      case Step::ClearingTheOldHeader:
        disk->Arm("write " + SectorBytes(l.img, oldAlternate, 1));
        break;
    }
    const CommandResult r = RunCommand(
        {QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--move-backup-to-end", "--yes", disk->LoopPath()});
    EXPECT_GT(disk->Counters().failed, 0u) << "the fault never fired";
    disk->Close();

    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(r.err, kConfirmed + c.err);
    const TableOnDisk t = ReadTable(l.img);
    ASSERT_TRUE(t.primaryValid);
    EXPECT_EQ(l.PrimaryArea() != oldPrimary, c.primaryNew);
    EXPECT_EQ(t.backupValid, c.backupAtEndValid);
    ExpectPartitionsIntact(l.img, t.entries, before);
    if (t.backupValid) ExpectPartitionsIntact(l.img, t.backupEntries, before);
    // Until the new primary is in force, the old backup stays whole where
    // the primary points.
    if (!c.primaryNew) {
      EXPECT_TRUE(l.img.ReadSectors(oldAlternate - ArraySectors(l.img), ArraySectors(l.img) + 1) == oldBackup);
    }
  }
}

// SIGTERM while the tidy's first write is held in the drive, with no
// terminal (a script, a service stopping): the tidy stops at its next safe
// point, both copies of a table that places every partition on its data,
// and a second run finishes the job.
TEST(FuseFaultSignal, SigtermDuringTheWritesStopsTheTidyAtItsNextSafePoint) {
  const TestLayout l(512);
  const PartitionBytes before = SnapshotPartitions(l.img);
  const std::vector<uint8_t> oldEntries = ReadTable(l.img).entries;

  std::optional<FaultyFuseDisk> disk;
  if (const std::string why = Attach(disk, l.img); !why.empty()) GTEST_SKIP() << why;
  disk->Arm("hold writes");
  TempFile err;
  ChildProcess cli({QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--yes", disk->LoopPath()},
                   {"/dev/null", "/dev/null", err.path, {}});
  // Waits for the first write to reach the drive; every later one comes
  // after the signal.
  while (disk->Counters().held == 0 && !cli.Ended()) ::usleep(1000);
  ASSERT_FALSE(cli.Ended()) << "quillet-cli ended before its first write: " << err.Contents();
  const uint64_t writesBeforeSignal = disk->Counters().writes;
  cli.Signal(SIGTERM);
  disk->Arm("release writes");
  const int status = cli.Wait();
  const uint64_t writesAfterSignal = disk->Counters().writes - writesBeforeSignal;
  disk->Close();

  // Taken as the stop, the signal does not end the process: the run's own
  // status does, 6, once the write held in the drive has gone through.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << "wait status " << status << "\n"
                                                             << err.Contents() << writesAfterSignal << " writes after";
  EXPECT_EQ(err.Contents().find("Error"), std::string::npos) << err.Contents();
  EXPECT_NE(err.Contents().find(std::string(text::kCaptionWarning) + ": " + text::kTidyStopped), std::string::npos)
      << err.Contents();
  const TableOnDisk t = ReadTable(l.img);
  EXPECT_TRUE(t.primaryValid && t.backupValid);
  EXPECT_TRUE(t.entries == t.backupEntries);
  ExpectPartitionsIntact(l.img, t.entries, before);

  const CommandResult again = RunCommand({QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--yes", l.img.Path()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const TableOnDisk done = ReadTable(l.img);
  EXPECT_TRUE(done.primaryValid && done.backupValid);
  EXPECT_TRUE(done.entries != oldEntries) << "the new table is not on the drive";
  const std::vector<Extent> extents = TableExtents(l.img);
  EXPECT_NE(std::find(extents.begin(), extents.end(), Extent{1, l.u, 6 * l.u + 6}), extents.end())
      << "the ESP is not at the front";
  ExpectPartitionsIntact(l.img, before);
}

// A backup GPT whose sectors give EIO is a backup not read, not a broken one
// to write over: the report says so, and repair and tidy stop with the read's
// message and the system's reason, the image as it was.
TEST_P(FuseFaultTidy, AnUnreadableBackupIsNotRewritten) {
  const TestLayout l(GetParam());
  const std::vector<uint8_t> image = l.img.ReadSectors(0, l.img.TotalSectors());
  std::optional<FaultyFuseDisk> disk;
  if (const std::string why = Attach(disk, l.img); !why.empty()) GTEST_SKIP() << why;
  disk->Arm("read " + SectorBytes(l.img, l.img.LastLba(), 1));
  const std::string sectorSize = std::to_string(GetParam());
  const auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QUILLET_CLI);
    args.insert(args.end(), {"--sector-size", sectorSize, disk->LoopPath()});
    return RunCommand(args);
  };
  const CommandResult report = cli({"report"});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(report.err, std::string(text::kBackupGptUnreadable) + "\n");
  const CommandResult repair = cli({"repair", "--yes"});
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_EQ(repair.err, ErrorLine(WithReason(text::kReadGptFailed)));
  const CommandResult tidy = cli({"tidy", "--no-backup", "--margin", "0", "--yes"});
  EXPECT_EQ(tidy.exitCode, 1);
  EXPECT_EQ(tidy.err, kConfirmed + ErrorLine(WithReason(text::kReadGptFailed)) + text::kDriveLeftAsItWas + "\n");
  EXPECT_GT(disk->Counters().failed, 0u);
  EXPECT_EQ(disk->Counters().writes, 0u);
  disk->Close();
  EXPECT_TRUE(l.img.ReadSectors(0, l.img.TotalSectors()) == image);
}

// The harness itself, on the loop device: armed ranges fail with EIO from
// the command line and from the control file, everything else passes
// through to the image.
TEST(FuseFaultHarness, FailsWhatIsArmedAndPassesTheRestThroughToTheImage) {
  DiskImage img(8ull << 20);
  std::optional<FaultyFuseDisk> disk;
  if (const std::string why = Attach(disk, img, {"--fail-read", "4096-8192", "--fail-write", "16384-16385"});
      !why.empty())
    GTEST_SKIP() << why;
  RecordProperty("loop_direct_io", disk->LoopUsesDirectIo() ? "on" : "off");
  const int fd = ::open(disk->LoopPath().c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* buffer = nullptr;
  ASSERT_EQ(::posix_memalign(&buffer, 4096, 4096), 0);
  const auto io = [&](bool write, off_t offset) {
    errno = 0;
    const ssize_t n = write ? ::pwrite(fd, buffer, 4096, offset) : ::pread(fd, buffer, 4096, offset);
    return n == 4096 ? 0 : errno;
  };
  std::memset(buffer, 0x5a, 4096);
  EXPECT_EQ(io(false, 0), 0);
  EXPECT_EQ(io(false, 4096), EIO);
  EXPECT_EQ(io(false, 8192), 0);
  std::memset(buffer, 0xa5, 4096);
  EXPECT_EQ(io(true, 12288), 0);
  EXPECT_EQ(io(true, 16384), EIO);
  // Armed here rather than on the command line: attaching the loop device
  // with direct I/O flushes the file once already.
  disk->Arm("fsync 1");
  EXPECT_EQ(::fsync(fd), 0);
  EXPECT_EQ(::fsync(fd) == 0 ? 0 : errno, EIO);

  disk->Arm("clear");
  EXPECT_EQ(io(false, 4096), 0);
  std::memset(buffer, 0xa5, 4096);
  EXPECT_EQ(io(true, 16384), 0);
  EXPECT_EQ(::fsync(fd), 0);
  disk->Arm("read 0-1\nwrite 8191-8192");
  EXPECT_EQ(io(false, 0), EIO);
  EXPECT_EQ(io(true, 4096), EIO);
  EXPECT_THROW(disk->Arm("write 5-5"), std::runtime_error);
  EXPECT_THROW(disk->Arm("unplug"), std::runtime_error);
  ::close(fd);
  std::free(buffer);
  disk->Close();

  EXPECT_TRUE(img.Read(12288, 4096) == std::vector<uint8_t>(4096, 0xa5));
  EXPECT_TRUE(img.Read(16384, 4096) == std::vector<uint8_t>(4096, 0xa5));
  EXPECT_TRUE(img.Read(4096, 4096) == std::vector<uint8_t>(4096, 0)) << "a failed write reached the image";
}

}  // namespace
}  // namespace quillet::test
