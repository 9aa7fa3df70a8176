// The writer's lock: which names of a drive's bytes a tidy locks, how a lock
// held elsewhere is waited for and refused, and the dialog's box for it; on
// real images and loop devices, with flock(1) as the other holder.
#include "platform/drive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "child_process.h"
#include "disk_image.h"
#include "loop_device.h"
#include "platform/lock_targets.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Names as the kernel shows them (sysfs gives a backing file's real path).
std::set<std::string> Canonical(const std::vector<std::string>& paths) {
  std::set<std::string> names;
  for (const std::string& p : paths) names.insert(fs::weakly_canonical(p).string());
  return names;
}

TEST(LockTargetsOnLoopDevice, EveryNameOfTheBytes) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(8ull << 20), other(8ull << 20);
  LoopDevice a(img.Path()), b(img.Path(), LoopOptions{.sectorSize = 4096, .offset = 1 << 20});
  LoopDevice overA(a.Path());  // stacked: reaches the image's bytes through a
  LoopDevice c(other.Path());
  const std::set<std::string> imageNames = Canonical({img.Path(), a.Path(), b.Path(), overA.Path()});
  struct Case {
    const char* name;
    std::string path;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"the image file", img.Path(), imageNames},
      {"a loop device over it", a.Path(), imageNames},
      {"a second loop device over part of it, 4096-byte sectors", b.Path(), imageNames},
      {"a loop device over that loop device", overA.Path(), imageNames},
      {"another image with its own loop device", other.Path(), Canonical({other.Path(), c.Path()})},
      {"not a file or block device", "/dev/null", {}},
      {"missing", img.Path() + ".missing", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Result<std::vector<std::string>> targets = LockTargets(k.path);
    ASSERT_TRUE(targets.ok()) << targets.failure().TextWithReason();
    EXPECT_EQ(Canonical(targets.value()), k.expected);
  }
}

// A disk with one partition as sysfs shows it, and device nodes for them,
// made up under a folder of their own (loop devices here may scan no
// partitions): the kernel's names come from sysfs, the nodes from /dev.
TEST(LockTargets, ABlockDeviceStandsForItsWholeDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  const fs::path root = fs::temp_directory_path() / ("lock-targets-" + std::to_string(::getpid()));
  const fs::path sys = root / "sys", dev = root / "dev";
  const dev_t disk = makedev(259, 8999), part = makedev(259, 9000);
  fs::remove_all(root);  // left by a run cut short
  fs::create_directories(sys / "block/disk9/disk9p1");
  fs::create_directories(sys / "dev/block");
  fs::create_directories(dev);
  std::ofstream(sys / "block/disk9/dev") << "259:8999\n";
  std::ofstream(sys / "block/disk9/disk9p1/dev") << "259:9000\n";
  std::ofstream(sys / "block/disk9/disk9p1/partition") << "1\n";
  fs::create_directory_symlink("../../block/disk9", sys / "dev/block/259:8999");
  fs::create_directory_symlink("../../block/disk9/disk9p1", sys / "dev/block/259:9000");
  ASSERT_EQ(::mknod((dev / "disk9").c_str(), S_IFBLK | 0600, disk), 0);
  ASSERT_EQ(::mknod((dev / "disk9p1").c_str(), S_IFBLK | 0600, part), 0);
  ASSERT_EQ(::mknod((root / "second-node").c_str(), S_IFBLK | 0600, disk), 0);
  struct Case {
    const char* name;
    fs::path path;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"the whole disk", dev / "disk9", {dev / "disk9"}},
      {"a partition: its disk as well", dev / "disk9p1", {dev / "disk9", dev / "disk9p1"}},
      {"a node of the disk made elsewhere: the one under /dev as well",
       root / "second-node",
       {dev / "disk9", root / "second-node"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Result<std::vector<std::string>> paths = LockTargets(k.path, sys, dev);
    ASSERT_TRUE(paths.ok()) << paths.failure().TextWithReason();
    EXPECT_EQ(std::set<std::string>(paths.value().begin(), paths.value().end()), k.expected);
  }
  fs::remove_all(root);
}

// flock from an open file of its own: to the kernel, another holder.
struct Holder {
  Holder(const std::string& path, int operation) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held = fd >= 0 && ::flock(fd, operation) == 0;
  }
  ~Holder() { ::close(fd); }
  int fd;
  bool held;
};

bool FreeToLock(const std::string& path) { return Holder(path, LOCK_EX | LOCK_NB).held; }

TEST(LockExclusive, HeldUntilTheLockGoes) {
  DiskImage img(1 << 20), other(1 << 20);
  const std::string link = img.Path() + ".link";
  fs::create_symlink(img.Path(), link);
  {
    // Two names of one file: locked once, not waiting on itself.
    Result<DriveLock> a = LockExclusive({other.Path(), img.Path(), link}, 200ms, 20ms);
    ASSERT_TRUE(a.ok()) << a.failure().TextWithReason();
    EXPECT_EQ(a.value().Count(), 3u);
    EXPECT_FALSE(FreeToLock(img.Path()));
    EXPECT_FALSE(FreeToLock(other.Path()));
    DriveLock moved = std::move(a.value());
    EXPECT_FALSE(FreeToLock(img.Path()));
  }
  EXPECT_TRUE(FreeToLock(img.Path()));
  EXPECT_TRUE(FreeToLock(other.Path()));
  fs::remove(link);
}

TEST(LockExclusive, RefusedWhenHeldForTheWholeWaitOrNotOpening) {
  DiskImage img(1 << 20), other(1 << 20);
  struct Case {
    const char* name;
    int held;  // flock operation on `other`, 0 for none
    std::string second;
    FailureCode code;
    const char* message;
    std::string reason;
  };
  const Case cases[] = {
      {"held exclusively", LOCK_EX, other.Path(), FailureCode::InUse, text::kDriveLocked, ""},
      {"held shared, as udev probes", LOCK_SH, other.Path(), FailureCode::InUse, text::kDriveLocked, ""},
      {"missing", 0, other.Path() + ".missing", FailureCode::LockFailed, text::kDriveLockFailed,
       "No such file or directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::optional<Holder> holder;
    if (k.held) {
      ASSERT_TRUE(holder.emplace(other.Path(), k.held).held);
    }
    const Result<DriveLock> a = LockExclusive({img.Path(), k.second}, 300ms, 20ms);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.failure().code, k.code);
    EXPECT_STREQ(a.failure().message, k.message);
    EXPECT_EQ(a.failure().systemText, k.second) << "the refused path";
    EXPECT_EQ(a.failure().moreLines, k.reason);
    EXPECT_TRUE(FreeToLock(img.Path())) << "nothing stays locked after a refusal";
  }
}

// A holder in another process (flock(1), as udev's probe) that lets go
// while the lock waits.
TEST(LockExclusive, WaitsForAHolderThatLetsGo) {
  DiskImage img(1 << 20);
  ChildProcess flock({"flock", "--shared", img.Path(), "sleep", "1"}, ChildStreams{});
  while (FreeToLock(img.Path()) && !flock.Ended()) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(flock.Ended()) << "flock(1) never held the file";
  const Result<DriveLock> a = LockExclusive({img.Path()}, 10s, 20ms);
  EXPECT_TRUE(a.ok()) << a.failure().TextWithReason();
  EXPECT_EQ(flock.Wait(), 0) << "flock(1) let go by itself, not by being cut short";
  EXPECT_FALSE(FreeToLock(img.Path()));
}

// The dialog shows the refusal in its Error box and writes nothing.
TEST(OnTidy, LockedByAnotherProgramShownAsAnError) {
  DiskImage img(128ull << 20);
  WriteFrontAndTailLayout(img);
  const auto imageBefore = img.ReadSectors(0, img.TotalSectors());
  TestDialog d({img.Path()});
  d.real.SetLockWait(200ms);
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled()) << d.report();
  d.ui.SetControlText(kIdMarginList, "1");
  d.ui.Clear();
  {
    Holder other(img.Path(), LOCK_EX);
    ASSERT_TRUE(other.held);
    d.core.OnTidy();
  }
  const std::string expected = std::string("ほかのプログラムがドライブを使用中のため整理できません。\n") + img.Path();
  // Refused before the question, so no refusal ever follows a yes.
  ASSERT_EQ(d.ui.Texts(), (std::vector<std::string>{expected}));
  EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
  EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), 0);
  EXPECT_TRUE(img.ReadSectors(0, img.TotalSectors()) == imageBefore);
  // Once the other program is done, the tidy runs.
  d.ui.Clear();
  d.core.OnTidy();
  ASSERT_GE(d.ui.Texts().size(), 2u);
  EXPECT_EQ(d.ui.Texts()[1], text::kTidyDone);
}

}  // namespace
}  // namespace quillet::test
