// Whole tidies on real images: moves onto a partition's own sectors, tables
// made by sgdisk, an ESP holding a real FAT file system, and a loop device
// with 4096-byte sectors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <tuple>

#include "disk_image.h"
#include "loop_device.h"
#include "platform/drive_in_use.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "testing/use_answer.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// Runs the tidy with `margin` and confirms it; the texts of the messages shown.
std::vector<std::string> Tidy(TestDialog& d, const std::string& margin) {
  d.ui.SetControlText(kIdMarginList, margin);
  d.ui.Clear();
  d.core.OnTidy();
  return d.ui.Texts();
}

const std::vector<std::string> kDone = {text::kConfirmTidy, text::kTidyDone};

void ExpectSgdiskContent(const std::string& path) {
  EXPECT_EQ(Shell("sgdisk -v " + path + " 2>&1 | grep -q 'No problems found'"), 0) << ShellOutput("sgdisk -v " + path);
}

// Each move is described to the front end before its copy starts: the
// entry's slot and name, the places, its size and the sector size.
TEST(TidyMoves, EachMoveIsDescribedBeforeItsCopy) {
  struct Case {
    const char* name;
    std::vector<GptPartition> parts;
    DescribedMove expected;  // toLba 0: the OEM partition's start as the report shows it after
  };
  const Case cases[] = {
      {"front move",
       {{kBasicData, 20 * u, 30 * u - 1, "data"}, {kEsp, u + 100, 6 * u + 106, "esp"}},
       {1, "esp", u + 100, u, 5 * u + 7, 512, 0}},
      {"tail move, unnamed entry",
       {{kEsp, u, 11 * u - 1, "esp"}, {kBasicData, 15 * u, 39 * u - 1, "data"}, {kOem, 39 * u, 40 * u - 1, ""}},
       {2, "", 39 * u, 0, u, 512, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(192ull << 20);
    img.WriteGpt(c.parts);
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_EQ(Tidy(d, "0"), kDone);
    DescribedMove expected = c.expected;
    if (expected.toLba == 0) {
      const std::string report = d.report(), oem = "Windows OEMパーティション ";
      const size_t at = report.find(oem);
      ASSERT_NE(at, std::string::npos) << report;
      expected.toLba = std::stoull(report.substr(at + oem.size()));
      EXPECT_NE(expected.toLba, expected.fromLba);
    }
    ASSERT_EQ(d.ui.moves.size(), 1u);
    const DescribedMove& m = d.ui.moves[0];
    EXPECT_EQ(std::tie(m.slot, m.name, m.fromLba, m.toLba, m.sectors, m.sectorSize, m.progressBefore),
              std::tie(expected.slot, expected.name, expected.fromLba, expected.toLba, expected.sectors,
                       expected.sectorSize, expected.progressBefore));
    ASSERT_FALSE(d.ui.progress.empty());
    // Each sector copied and verified; twice over for a move by way of a
    // stop-over, and checked once more at the stop-over.
    EXPECT_EQ(d.ui.progress.back().first, d.ui.progress.back().second);
    EXPECT_TRUE(d.ui.progress.back().second == 2 * m.sectors || d.ui.progress.back().second == 5 * m.sectors);
  }
}

// Moves whose destination overlaps the partition's own sectors: the front
// move of an ESP lying just above the boundary or starting below it go by
// way of a stop-over. A tail move whose rounded start lies below the room,
// over its own end, keeps its place: any stop-over lies in the room above
// the partitions, and a run cut short there would leave a table from which
// the next run plans another layout.
TEST(TidyMoves, MovesOntoTheirOwnSectorsKeepEveryByte) {
  struct Case {
    const char* name;
    uint64_t imageMiB;
    std::vector<GptPartition> parts;
    const char* margin;
    std::vector<Extent> after;
    bool moves = true;
  };
  const Case cases[] = {
      {"front move, ESP 100 sectors above the boundary",
       32,
       {{kBasicData, 20 * u, 30 * u - 1, "data"}, {kEsp, u + 100, 6 * u + 106, "esp"}},
       "0",
       {{1, u, 6 * u + 6}, {0, 20 * u, 30 * u - 1}}},
      {"front move, ESP starting below the boundary",
       32,
       {{kBasicData, 20 * u, 30 * u - 1, "data"}, {kEsp, 40, 40 + 5 * u + 6, "esp"}},
       "0",
       {{1, u, 6 * u + 6}, {0, 20 * u, 30 * u - 1}}},
      {"tail move rounded down over its own end",
       120,
       {{kBasicData, u, 8 * u - 1, "data"}, {kOem, 8 * u, 13 * u + 6, "oem"}},
       "100",
       {{0, u, 8 * u - 1}, {1, 8 * u, 13 * u + 6}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(c.imageMiB << 20);
    img.WriteGpt(c.parts);
    for (size_t i = 0; i < c.parts.size(); ++i)
      img.FillPattern(c.parts[i].start, c.parts[i].end - c.parts[i].start + 1, uint32_t(i + 20));
    const PartitionBytes before = SnapshotPartitions(img);
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled());
    const std::vector<std::string> nothingMoved = {text::kConfirmTidy, text::kNothingChanged};
    EXPECT_EQ(Tidy(d, c.margin), c.moves ? kDone : nothingMoved);
    EXPECT_EQ(TableExtents(img), c.after);
    ExpectPartitionsIntact(img, before);
    ExpectSgdiskContent(img.Path());
  }
}

// A move onto its own sectors that fails after the table naming its
// stop-over was committed has changed the table the user saw: the dialog
// shows the table on the drive, and the tidy offered on it finishes the job.
TEST(TidyMoves, FailedMoveOntoItsOwnSectorsIsFinishedByTheTidyOfTheTableShown) {
  DiskImage img(32ull << 20);
  img.WriteGpt({{kBasicData, 20 * u, 30 * u - 1, "data"}, {kEsp, u + 100, 6 * u + 106, "esp"}});
  img.FillPattern(u + 100, 5 * u + 7, 3);
  const PartitionBytes before = SnapshotPartitions(img);
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  // The first write to the destination: the stop-over and the table naming
  // it are on the drive by then.
  d.faulty.Arm(DriveFault::On(DriveCall::Write, DriveArea::Sectors(u, 6 * u + 6)));
  const auto texts = Tidy(d, "0");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].rfind("パーティションの書き込みに失敗しました。\n", 0), 0u);
  ASSERT_TRUE(d.tidyEnabled());
  d.faulty.Disarm();
  EXPECT_EQ(Tidy(d, "0"), kDone);
  EXPECT_EQ(TableExtents(img), (std::vector<Extent>{{1, u, 6 * u + 6}, {0, 20 * u, 30 * u - 1}}));
  ExpectPartitionsIntact(img, before);
}

// A table made by sgdisk, an ESP formatted by mkfs.vfat and filled by mtools:
// after the tidy sgdisk finds no problem, the partitions sit where the
// planner puts them, and the moved ESP still checks clean and holds its files.
TEST(TidyMoves, SgdiskTableAndFatEspSurviveTheTidy) {
  DiskImage img(136ull << 20);
  const std::string p = img.Path();
  ASSERT_EQ(
      Shell("sgdisk -n 1:32768:+8M -t 1:0700 -n 2:49152:+6M -t 2:EF00 -n 3:61440:+1M -t 3:2700 " + p + " >/dev/null"),
      0);
  ASSERT_EQ(Shell("mkfs.vfat --offset 49152 " + p + " 6144 >/dev/null 2>&1"), 0);
  img.FillPattern(32768, 8 * u, 1);
  img.FillPattern(61440, u, 3);
  const std::string dir = img.Path() + ".files";
  ASSERT_EQ(Shell("mkdir -p " + dir + "/out && head -c 300000 /dev/urandom >" + dir + "/big.bin && echo hello >" + dir +
                  "/small.txt"),
            0);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(Shell(mtools + "mcopy -i " + p + "@@" + std::to_string(49152 * 512) + " " + dir + "/big.bin " + dir +
                  "/small.txt ::/"),
            0);
  const PartitionBytes before = SnapshotPartitions(img);

  TestDialog d({p});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled()) << d.report();
  EXPECT_EQ(Tidy(d, "0"), kDone);

  std::vector<std::pair<uint64_t, uint64_t>> places;  // sgdisk's unique GUIDs tell no slot
  for (const Extent& e : TableExtents(img)) places.push_back({e.start, e.end});
  EXPECT_EQ(places,
            (std::vector<std::pair<uint64_t, uint64_t>>{{u, 7 * u - 1}, {16 * u, 24 * u - 1}, {134 * u, 135 * u - 1}}));
  ExpectPartitionsIntact(img, before);
  ExpectSgdiskContent(p);
  // sgdisk reads it as its own: the ESP is first now and keeps its type.
  EXPECT_NE(ShellOutput("sgdisk -i 1 " + p).find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos);

  ASSERT_EQ(Shell("dd if=" + p + " of=" + dir + "/esp.img bs=1M skip=1 count=6 status=none"), 0);
  EXPECT_EQ(Shell("fsck.vfat -n " + dir + "/esp.img >/dev/null 2>&1"), 0);
  EXPECT_EQ(
      Shell(mtools + "mcopy -i " + p + "@@" + std::to_string(u * 512) + " ::/big.bin ::/small.txt " + dir + "/out/"),
      0);
  EXPECT_EQ(
      Shell("cmp " + dir + "/big.bin " + dir + "/out/big.bin && cmp " + dir + "/small.txt " + dir + "/out/small.txt"),
      0);
  Shell("rm -rf " + dir);
}

TEST(TidyMovesOnLoopDevice, LoopDeviceWith4096ByteSectors) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr uint64_t v = 256;  // 1 MiB in 4096-byte sectors
  DiskImage img(136ull << 20, 4096);
  img.WriteGpt(
      {{kBasicData, 16 * v, 24 * v - 1, "data"}, {kEsp, 24 * v, 30 * v + 6, "esp"}, {kOem, 31 * v, 32 * v + 9, "oem"}});
  img.FillPattern(16 * v, 8 * v, 1);
  img.FillPattern(24 * v, 6 * v + 7, 2);
  img.FillPattern(31 * v, v + 10, 3);
  const PartitionBytes before = SnapshotPartitions(img);
  {
    LoopDevice loop(img.Path(), 4096);
    TestDialog d({loop.Path()});
    d.core.OnInitDialog();
    ASSERT_EQ(d.state().sectorSize, 4096u);
    ASSERT_TRUE(d.tidyEnabled()) << d.report();
    EXPECT_EQ(Tidy(d, "1"), kDone);
    EXPECT_EQ(d.dialog().marginSectors, v);
    ExpectSgdiskContent(loop.Path());
  }
  // OEM: need 1 MiB + 10 sectors + 1 MiB of margin below the room's top at 135 MiB.
  EXPECT_EQ(TableExtents(img),
            (std::vector<Extent>{{1, v, 7 * v + 6}, {0, 16 * v, 24 * v - 1}, {2, 132 * v, 133 * v + 9}}));
  ExpectPartitionsIntact(img, before);
}

}  // namespace
}  // namespace quillet::test

namespace quillet::test {
namespace {

// A partition of the disk in use: mounted or used as swap. The tidy refuses
// before anything is written, and runs once the partition is free again.
TEST(TidyMovesOnLoopDevice, PartitionInUseIsRefusedBeforeAnyWrite) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const bool vfat = Shell("grep -qw vfat /proc/filesystems") == 0;
  struct Use {
    const char* name;
    std::string start;  // {p} stands for the partition, {m} for the mount point
    std::string stop;
    std::string named;  // the line under the refusal
  };
  const Use uses[] = {
      {"mounted", std::string(vfat ? "mkfs.vfat {p}" : "mkfs.ext4 -q {p}") + " >/dev/null 2>&1 && mount {p} {m}",
       "umount {m}", "{p} は {m} にマウントされています。"},
      {"swap", "mkswap {p} >/dev/null 2>&1 && swapon {p}", "swapoff {p}", "{p} はスワップとして使われています。"},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.name);
    DiskImage img(128ull << 20);
    img.WriteGpt({{kBasicData, 8 * u, 16 * u - 1, "data"},
                  {kEsp, 16 * u, 21 * u + 6, "esp"},
                  {kOem, 22 * u, 23 * u + 99, "oem"}});
    img.FillPattern(16 * u, 5 * u + 7, 2);
    img.FillPattern(22 * u, u + 100, 3);
    LoopDevice loop(img.Path());
    const std::string part = loop.Path() + "p1";
    // The kernel is told the partitions by partx, whether it reads GPTs itself or not.
    ASSERT_EQ(Shell("partx -a " + loop.Path() + " 2>/dev/null || partx -u " + loop.Path()), 0);
    ASSERT_EQ(::access(part.c_str(), F_OK), 0) << "no partition device";
    const std::string mountPoint = img.Path() + ".mnt";
    Shell("mkdir -p " + mountPoint);
    auto expand = [&](std::string command) {
      for (size_t at; (at = command.find("{p}")) != std::string::npos;) command.replace(at, 3, part);
      for (size_t at; (at = command.find("{m}")) != std::string::npos;) command.replace(at, 3, mountPoint);
      return command;
    };
    struct Release {
      std::string command;
      ~Release() { Shell(command + " 2>/dev/null"); }
    } release{expand(use.stop)};
    ASSERT_EQ(Shell(expand(use.start)), 0);

    const auto esp = img.ReadSectors(16 * u, 5 * u + 7), oem = img.ReadSectors(22 * u, u + 100);
    const auto front = img.ReadSectors(u, 7 * u), table = img.ReadSectors(0, 34);
    TestDialog d({loop.Path()});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled()) << d.report();
    const int opensForWriting = d.faulty.Count(DriveCall::OpenReadWrite);
    const auto texts = Tidy(d, "0");
    ASSERT_EQ(texts.size(), 1u) << "refused before the question";
    EXPECT_EQ(texts[0], std::string(text::kDriveInUse) + "\n" + expand(use.named));
    EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
    EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), opensForWriting) << "the drive was opened for writing";
    EXPECT_TRUE(img.ReadSectors(16 * u, 5 * u + 7) == esp && img.ReadSectors(22 * u, u + 100) == oem);
    EXPECT_TRUE(img.ReadSectors(u, 7 * u) == front && img.ReadSectors(0, 34) == table);

    ASSERT_EQ(Shell(expand(use.stop)), 0);
    EXPECT_EQ(Tidy(d, "0"), kDone);
    EXPECT_TRUE(img.ReadSectors(u, 5 * u + 7) == esp) << "the ESP moved to the front once free";
    Shell("rmdir " + mountPoint);
  }
}

}  // namespace
}  // namespace quillet::test

namespace quillet::test {
namespace {

// Held by another device (device mapper, RAID, LVM), told by the holders
// directories of the disk or a partition; or mounted by a file system that
// reports a number of its own in mountinfo (btrfs) and names the device only
// as the mount source. This kernel has neither device mapper nor btrfs tools,
// so /sys and /proc around a real loop device are laid out by hand.
TEST(DriveInUseOnLoopDevice, HoldersAndMountSources) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(4ull << 20);
  LoopDevice loop(img.Path());
  const std::string devNumber = ShellOutput("lsblk -dno MAJ:MIN " + loop.Path() + " | tr -d ' \\n'");
  ASSERT_FALSE(devNumber.empty());
  struct Case {
    const char* name;
    const char* holder;  // directory under the disk's sysfs directory that gets an entry
    std::string mountinfo;
    bool inUse;
  };
  const Case cases[] = {
      {"free", nullptr, "21 27 0:20 / /proc rw,relatime - proc proc rw\n", false},
      {"disk held", "holders", "", true},
      {"partition held", "part1/holders", "", true},
      {"mounted under a number of its own", nullptr, "50 27 0:99 / /mnt rw,relatime - btrfs " + loop.Path() + " rw\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sys = img.Path() + ".sys", disk = sys + "/dev/block/" + devNumber, proc = img.Path() + ".proc";
    ASSERT_EQ(Shell("mkdir -p " + disk + "/holders " + disk + "/part1/holders " + sys + "/block " + proc +
                    "/self && touch " + disk + "/part1/partition && echo 259:99 >" + disk + "/part1/dev && echo 0 >" +
                    disk + "/part1/start && echo 8192 >" + disk + "/part1/size && ln -s " + disk + "/part1 " + sys +
                    "/dev/block/259:99 && echo 'Filename Type' >" + proc + "/swaps"),
              0);
    std::ofstream(proc + "/self/mountinfo") << c.mountinfo;
    if (c.holder) Shell("mkdir -p " + disk + "/" + c.holder + "/dm-0");
    EXPECT_EQ(UseAnswer(DriveInUse(loop.Path(), {{0, 4ull << 20}}, proc, sys)), UseAnswer(c.inUse));
    Shell("rm -rf " + sys + " " + proc);
  }
  EXPECT_EQ(UseAnswer(DriveInUse(img.Path(), {{0, 4ull << 20}})), "free")
      << "an image file with no loop device over it";
}

}  // namespace
}  // namespace quillet::test
