// Drives on Linux: image files and block devices (loop devices here), their
// sector size and length, the bounds of a drive, and read-back from the
// device rather than from the page cache.
#include "drive/posix_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "case_needs.h"
#include "disk_image.h"
#include "loop_device.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

using PosixDriveOnLoopDevice = OnLoopDevice;

struct Sector {
  alignas(4096) uint8_t bytes[4096];
};

TEST(PosixDrive, ImageFileTakesTheGivenSectorSizeAndItsFileLength) {
  for (const uint32_t ss : {512u, 4096u}) {
    SCOPED_TRACE(ss);
    DiskImage img((1 << 20) + 100, ss);  // not a whole number of sectors
    PosixDriveOpener opener(ss);
    auto drive = opener.Open(img.Path(), OpenMode::ReadWrite);
    ASSERT_TRUE(drive);
    DiskGeometry geometry;
    int64_t length = 0;
    ASSERT_TRUE(drive->QueryGeometry(geometry));
    ASSERT_TRUE(drive->QueryLength(length));
    EXPECT_EQ(geometry.bytesPerSector, ss);
    EXPECT_EQ(length, (1 << 20) + 100);

    // A drive has a fixed size: nothing is read or written beyond its end,
    // and the file never grows.
    Sector s{};
    EXPECT_FALSE(drive->Position(uint64_t(length) + 1));
    ASSERT_TRUE(drive->Position((1 << 20) - ss + 512));
    EXPECT_FALSE(drive->Read(s.bytes, ss));
    ASSERT_TRUE(drive->Position((1 << 20) - ss + 512));
    EXPECT_FALSE(drive->Write(s.bytes, ss));
    drive.reset();
    EXPECT_EQ(img.Read(0, 1).size(), 1u);
    EXPECT_EQ(::access(img.Path().c_str(), F_OK), 0);

    // The sector count shown is rounded down.
    TestDialog d({img.Path()}, ss);
    d.core.OnInitDialog();
    EXPECT_EQ(d.sectorCount(), std::to_string((1 << 20) / ss));
    EXPECT_EQ(d.report(), "[None]\r\n");
  }
  PosixDriveOpener opener;
  EXPECT_FALSE(opener.Open("", OpenMode::Read));
  EXPECT_FALSE(opener.Open("/nonexistent/quillet-drive", OpenMode::Read));
  EXPECT_FALSE(opener.Open("/tmp", OpenMode::Read));  // neither a block device nor a regular file
}

// A range given back to an image file reads as zeros, takes no storage and
// leaves the file's length; one past the end is refused and changes nothing.
TEST(PosixDrive, DiscardPunchesAHoleInAnImageFile) {
  DiskImage img(4ull << 20);
  img.FillPattern(0, 8192, 7);
  const std::vector<uint8_t> tail = img.Read(3ull << 20, 1 << 20);
  PosixDriveOpener opener;
  auto drive = opener.Open(img.Path(), OpenMode::ReadWrite);
  ASSERT_TRUE(drive);
  EXPECT_TRUE(drive->GivesStorageBack());
  struct stat before {};
  ASSERT_EQ(::stat(img.Path().c_str(), &before), 0);
  EXPECT_EQ(drive->Discard(1ull << 20, 2ull << 20), DiscardOutcome::Done);
  EXPECT_EQ(drive->Discard(3ull << 20, (1ull << 20) + 512), DiscardOutcome::Failed);
  EXPECT_FALSE(drive->ErrorText().empty());
  ASSERT_TRUE(drive->Flush());
  drive.reset();
  struct stat after {};
  ASSERT_EQ(::stat(img.Path().c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_LE(uint64_t(after.st_blocks) * 512 + (2ull << 20), uint64_t(before.st_blocks) * 512);
  EXPECT_EQ(img.Read(1ull << 20, 2 << 20), std::vector<uint8_t>(2 << 20));
  EXPECT_EQ(img.Read(3ull << 20, 1 << 20), tail);
}

// A block device's sectors are never given back, whatever the device could do.
TEST_F(PosixDriveOnLoopDevice, GivesNoStorageBack) {
  DiskImage img(4ull << 20);
  img.FillPattern(0, 8192, 7);
  const std::vector<uint8_t> bytes = img.Read(0, 4 << 20);
  LoopDevice loop(img.Path());
  PosixDriveOpener opener;
  auto drive = opener.Open(loop.Path(), OpenMode::ReadWrite);
  ASSERT_TRUE(drive);
  EXPECT_FALSE(drive->GivesStorageBack());
  EXPECT_EQ(drive->Discard(1ull << 20, 2ull << 20), DiscardOutcome::Unsupported);
  drive.reset();
  EXPECT_EQ(img.Read(0, 4 << 20), bytes);
}

TEST_F(PosixDriveOnLoopDevice, LoadsThroughTheBlockDevicePath) {
  for (const uint32_t ss : {512u, 4096u}) {
    SCOPED_TRACE(ss);
    DiskImage img(32ull << 20, ss);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(11) - 1, "EFI system partition"},
                  {kBasicData, img.MiB(11), img.MiB(20) - 1, "データ"},
                  {kOem, img.MiB(20), img.MiB(21) - 1, "回復"}});
    TestDialog asImage({img.Path()}, ss);
    asImage.core.OnInitDialog();
    ASSERT_TRUE(asImage.ui.messages.empty());

    LoopDevice loop(img.Path(), ss);
    // The image sector size given is the other one: a block device reports its own.
    TestDialog d({loop.Path()}, ss == 512 ? 4096 : 512);
    d.core.OnInitDialog();
    ASSERT_TRUE(d.ui.messages.empty()) << d.ui.messages[0].text;
    EXPECT_EQ(d.state().sectorSize, ss);
    EXPECT_EQ(d.state().diskLength, int64_t(32ull << 20));
    EXPECT_EQ(d.sectorCount(), std::to_string((32ull << 20) / ss));
    EXPECT_EQ(d.report(), asImage.report());
    EXPECT_TRUE(d.tidyEnabled());
    EXPECT_EQ(d.ui.Items(kIdDriveList), std::vector<std::string>{"phy0"});

    PosixDriveOpener opener;
    auto drive = opener.Open(loop.Path(), OpenMode::Read);
    ASSERT_TRUE(drive);
  }
}

// A block device another program holds exclusively for a moment (as the
// kernel or a prober may just after a file system on it was unmounted)
// opens for writing once it lets go; one it keeps refuses with EBUSY.
class ExclusiveClaimOnLoopDevice : public OnLoopDeviceWith<bool> {};

TEST_P(ExclusiveClaimOnLoopDevice, IsWaitedForWhileItLasts) {
  const bool letsGo = GetParam();
  DiskImage img(8ull << 20);
  LoopDevice loop(img.Path());
  PosixDriveOpener opener;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(loop.Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    const char held = fd >= 0 ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::usleep(letsGo ? 300000 : 7000000);
    ::_exit(0);
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, 'y');
  const auto drive = opener.Open(loop.Path(), OpenMode::ReadWrite);
  EXPECT_EQ(bool(drive), letsGo);
  if (!letsGo) {
    EXPECT_EQ(opener.LastOpenError(), std::strerror(EBUSY));
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(PosixDrive, ExclusiveClaimOnLoopDevice, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LetGoAfter300ms" : "Kept"; });

// A read must show what the device holds even while the kernel keeps an
// older copy of the sector in its cache: the tidy's verification relies on it.
TEST_F(PosixDriveOnLoopDevice, ReadsComeFromTheDeviceNotFromThePageCache) {
  for (const auto bypass : {CacheBypass::Direct, CacheBypass::FlushAndDrop})
    for (const uint32_t ss : {512u, 4096u}) {
      SCOPED_TRACE(testing::Message() << ss << (bypass == CacheBypass::Direct ? " O_DIRECT" : " flush and drop"));
      DiskImage img(4 << 20, ss);
      img.Write(0, {'o', 'l', 'd'});
      LoopDevice loop(img.Path(), ss);

      // A buffered reader caches the old sector and keeps the cache alive.
      const int cached = ::open(loop.Path().c_str(), O_RDONLY);
      ASSERT_GE(cached, 0);
      char seen[3] = {};
      ASSERT_EQ(::pread(cached, seen, 3, 0), 3);
      ASSERT_EQ(std::memcmp(seen, "old", 3), 0);

      // The device changes underneath: the loop device reads its backing file.
      img.Write(0, {'n', 'e', 'w'});

      PosixDriveOpener opener(512, bypass);
      auto drive = opener.Open(loop.Path(), OpenMode::Read);
      ASSERT_TRUE(drive);
      Sector s{};
      ASSERT_TRUE(drive->Read(s.bytes, ss));
      EXPECT_EQ(std::memcmp(s.bytes, "new", 3), 0);
      ::close(cached);
    }
}

}  // namespace
}  // namespace quillet::test
