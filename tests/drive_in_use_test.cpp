// The in-use check and loop devices: a loop device bound to the image file or
// to the disk over the bytes of a partition, mounted, makes the tidy refuse
// before anything is written; one over other bytes does not.
#include "platform/drive_in_use.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "cli_cases.h"
#include "common/text.h"
#include "disk_image.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "testing/use_answer.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// The ESP moves to the front and the OEM partition to the end; the 1 MiB
// between the data partition and the ESP is in no partition and the tidy
// never writes it.
const std::vector<GptPartition> kLayout = {
    {kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 13 * u, 18 * u + 6, "esp"}, {kOem, 19 * u, 20 * u + 99, "oem"}};
constexpr uint64_t kEspBytes = (5 * u + 7) * 512;
constexpr uint64_t kGapOffset = 12 * u * 512, kGapBytes = u * 512;

// kLayout on a 128 MiB image, the ESP and the OEM partition filled with patterns.
void WriteLayout(DiskImage& img) {
  img.WriteGpt(kLayout);
  img.FillPattern(kLayout[1].start, kLayout[1].end - kLayout[1].start + 1, 7);
  img.FillPattern(kLayout[2].start, kLayout[2].end - kLayout[2].start + 1, 8);
}

std::vector<ByteRange> LayoutRanges() {
  std::vector<ByteRange> ranges;
  for (const GptPartition& p : kLayout) ranges.push_back({p.start * 512, (p.end - p.start + 1) * 512});
  return ranges;
}

// The refusal of a drive in use, with the line that names `device` mounted
// at `mountPoint`.
std::string MountedRefusal(const std::string& device, const std::string& mountPoint) {
  return std::string(text::kDriveInUse) + "\n" + device + " は " + mountPoint + " にマウントされています。";
}

// Runs the tidy with margin 0 and confirms it; the texts of the messages shown.
std::vector<std::string> Tidy(TestDialog& d) {
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.Clear();
  d.core.OnTidy();
  return d.ui.Texts();
}

// A file system made on a block device and mounted (vfat, as on an ESP, where
// the kernel has it, else ext4); unmounted (if it still is) when the object
// goes away, before the device is detached.
class MountedFileSystem {
 public:
  MountedFileSystem(const std::string& device, const std::string& mountPoint) : mountPoint_(mountPoint) {
    Shell("mkdir -p " + mountPoint);
    const std::string mkfs = Shell("grep -qw vfat /proc/filesystems") == 0
                                 ? "mkfs.vfat "
                                 : "mkfs.ext4 -q -E lazy_itable_init=0,lazy_journal_init=0 ";
    mounted_ = Shell(mkfs + device + " >/dev/null 2>&1 && mount " + device + " " + mountPoint + " && echo kept >" +
                     mountPoint + "/file && sync") == 0;
  }
  ~MountedFileSystem() {
    Unmount();
    Shell("rmdir " + mountPoint_ + " 2>/dev/null");
  }
  bool Mounted() const { return mounted_; }
  bool Unmount() {
    if (mounted_ && Shell("umount " + mountPoint_) == 0) mounted_ = false;
    return !mounted_;
  }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
};

// The image but for the window a mounted file system writes to: the kernel
// may still write back its blocks, through stacked loop devices too, after
// the test took its copy. A tidy that ran would still show outside it, in
// the GPT; that nothing was opened for writing is checked on its own.
std::vector<uint8_t> ImageOutside(const DiskImage& img, uint64_t offset, uint64_t bytes) {
  std::vector<uint8_t> image = img.Read(0, size_t(img.TotalSectors() * 512));
  std::fill(image.begin() + std::ptrdiff_t(offset), image.begin() + std::ptrdiff_t(offset + bytes), uint8_t(0));
  return image;
}

// Real loop devices and a real mount. Where the tidy is pointed and where the
// mounted loop device is bound:
// - the image file, with a loop device over its ESP (losetup -o);
// - a loop device over the whole image, with a second loop device over the
//   same image file, or stacked on the first one;
// - the image file, with the loop device over the gap that is in no
//   partition: the tidy runs and that file system keeps every byte.
TEST(DriveInUseOnLoopDevice, LoopDeviceOverAPartitionMounted) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  enum class Target { Image, WholeLoop };
  enum class Bound { ToImage, ToWholeLoop };
  struct Case {
    const char* name;
    Target target;
    Bound bound;
    uint64_t offset, bytes;
    bool inUse;
  };
  const Case cases[] = {
      {"image file, loop device over the ESP", Target::Image, Bound::ToImage, 13 * u * 512, kEspBytes, true},
      {"loop device over the image, a second one over the ESP of the same file", Target::WholeLoop, Bound::ToImage,
       13 * u * 512, kEspBytes, true},
      {"loop device over the image, a second one stacked on it over the ESP", Target::WholeLoop, Bound::ToWholeLoop,
       13 * u * 512, kEspBytes, true},
      {"image file, loop device over bytes in no partition", Target::Image, Bound::ToImage, kGapOffset, kGapBytes,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(128ull << 20);
    WriteLayout(img);
    std::unique_ptr<LoopDevice> whole;
    if (c.target == Target::WholeLoop) whole = std::make_unique<LoopDevice>(img.Path());
    const std::string backing = c.bound == Bound::ToWholeLoop ? whole->Path() : img.Path();
    LoopDevice window(backing, LoopOptions{.offset = c.offset, .sizeLimit = c.bytes});
    MountedFileSystem fs(window.Path(), img.Path() + ".mnt");
    ASSERT_TRUE(fs.Mounted());
    const std::string target = c.target == Target::WholeLoop ? whole->Path() : img.Path();

    EXPECT_EQ(UseAnswer(DriveInUse(target, LayoutRanges())), UseAnswer(c.inUse));
    TestDialog d({target});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled()) << d.report();
    if (c.inUse) {
      const std::vector<uint8_t> image = ImageOutside(img, c.offset, c.bytes);
      // The loop device mounted is named, whichever name of the drive it is bound to.
      EXPECT_EQ(Tidy(d), (std::vector<std::string>{MountedRefusal(window.Path(), img.Path() + ".mnt")}))
          << "refused before the question";
      EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), 0) << "the drive was opened for writing";
      EXPECT_TRUE(ImageOutside(img, c.offset, c.bytes) == image) << "the image changed after the refusal";
      // Once the file system is gone, the loop device alone stops nothing.
      ASSERT_TRUE(fs.Unmount());
      EXPECT_EQ(UseAnswer(DriveInUse(target, LayoutRanges())), "free");
    }
    // Taken once nothing is mounted over the partitions: unmounting writes.
    const PartitionBytes before = SnapshotPartitions(img);
    const std::vector<uint8_t> mountedBytes = img.Read(c.offset, c.bytes);
    EXPECT_EQ(Tidy(d), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
    EXPECT_EQ(TableExtents(img)[0], (Extent{1, u, 6 * u + 6})) << "the ESP moved to the front";
    ExpectPartitionsIntact(img, before);
    if (!c.inUse) {
      EXPECT_TRUE(img.Read(c.offset, c.bytes) == mountedBytes) << "the mounted file system was written";
    }
  }
}

// A broken primary GPT that the backup can rebuild, on a drive whose ESP is
// mounted through a loop device: the rebuild a tidy starts with, and the
// repair, are refused before their question as the tidy is, nothing written.
TEST(DriveInUseOnLoopDevice, LoopDeviceOverTheEspMountedStopsTheRebuildOfABrokenPrimary) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(128ull << 20);
  WriteLayout(img);
  img.Write(512 + 16, std::vector<uint8_t>(4, 0xa5));  // the primary header's CRC
  LoopDevice window(img.Path(), LoopOptions{.offset = 13 * u * 512, .sizeLimit = kEspBytes});
  MountedFileSystem fs(window.Path(), img.Path() + ".mnt");
  ASSERT_TRUE(fs.Mounted());
  const std::vector<uint8_t> image = ImageOutside(img, 13 * u * 512, kEspBytes);

  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  EXPECT_EQ(Tidy(d), (std::vector<std::string>{MountedRefusal(window.Path(), img.Path() + ".mnt")}))
      << "refused before the question";
  EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), 0) << "the drive was opened for writing";
  // Without --yes and a terminal, a refusal that came after the question
  // would end as a "no".
  const CommandResult repaired = Cli({"repair", img.Path()});
  EXPECT_EQ(repaired.exitCode, 1) << repaired.err;
  EXPECT_NE(repaired.err.find(std::string("Error: ") + text::kDriveInUse), std::string::npos) << repaired.err;
  EXPECT_EQ(repaired.err.find(text::kConfirmRepair), std::string::npos) << repaired.err;
  EXPECT_TRUE(ImageOutside(img, 13 * u * 512, kEspBytes) == image) << "the image changed after the refusal";
}

// A file system mounted through a loop device over free room that the tidy
// would copy a partition into: the tidy refuses before anything is written,
// as for a partition in use, and runs once it is unmounted.
TEST(DriveInUseOnLoopDevice, LoopDeviceOverTheRoomAMoveWritesMounted) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    uint64_t offset, bytes;
  };
  const Case cases[] = {
      {"where the ESP goes, at the front", u * 512, 5 * u * 512},
      {"where the OEM partition goes, in the room at the end", 125 * u * 512, 2 * u * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(128ull << 20);
    WriteLayout(img);
    LoopDevice window(img.Path(), LoopOptions{.offset = c.offset, .sizeLimit = c.bytes});
    MountedFileSystem fs(window.Path(), img.Path() + ".mnt");
    ASSERT_TRUE(fs.Mounted());
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled()) << d.report();
    const std::vector<uint8_t> image = ImageOutside(img, c.offset, c.bytes);
    EXPECT_EQ(Tidy(d), (std::vector<std::string>{MountedRefusal(window.Path(), img.Path() + ".mnt")}))
        << "refused before the question";
    EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), 0) << "the drive was opened for writing";
    EXPECT_TRUE(ImageOutside(img, c.offset, c.bytes) == image) << "the image changed after the refusal";

    ASSERT_TRUE(fs.Unmount());
    const PartitionBytes before = SnapshotPartitions(img);
    EXPECT_EQ(Tidy(d), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
    EXPECT_EQ(TableExtents(img),
              (std::vector<Extent>{{1, u, 6 * u + 6}, {0, 8 * u, 12 * u - 1}, {2, 125 * u, 126 * u + 99}}));
    ExpectPartitionsIntact(img, before);
  }
}

// A partition of a loop device mounted: quillet-cli names it and its mount
// point under the refusal, and writes nothing.
TEST(DriveInUseOnLoopDevice, TheCommandLineNamesThePartitionInUseAndWhereItIsMounted) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(128ull << 20);
  WriteLayout(img);
  LoopDevice loop(img.Path());
  const std::string esp = loop.Path() + "p2";
  // The kernel is told the partitions by partx, whether it reads GPTs itself or not.
  ASSERT_EQ(Shell("partx -a " + loop.Path() + " 2>/dev/null || partx -u " + loop.Path()), 0);
  ASSERT_EQ(::access(esp.c_str(), F_OK), 0) << "no partition device";
  const std::string mountPoint = img.Path() + ".mnt";
  MountedFileSystem fs(esp, mountPoint);
  ASSERT_TRUE(fs.Mounted());
  const std::vector<uint8_t> image = ImageOutside(img, 13 * u * 512, kEspBytes);
  ExpectCliCase({"tidy",
                 {"tidy", "--margin", "0", "--yes", "--no-backup", loop.Path()},
                 1,
                 "",
                 "Error: パーティションが使用中のため整理できません。\n" + esp + " は " + mountPoint +
                     " にマウントされています。\n"});
  EXPECT_TRUE(ImageOutside(img, 13 * u * 512, kEspBytes) == image) << "the image changed after the refusal";
}

// The loop device knows its file by device and inode. Bound through a second
// name of the image (a hard link) that is then removed, it shows that name
// with " (deleted)"; a new file put under the name is not the one bound.
TEST(DriveInUseOnLoopDevice, LoopDeviceFollowsItsFileNotTheName) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(128ull << 20);
  img.WriteGpt(kLayout);
  const std::string link = img.Path() + ".link";
  ASSERT_EQ(::link(img.Path().c_str(), link.c_str()), 0);
  struct RemoveLink {
    std::string path;
    ~RemoveLink() { ::unlink(path.c_str()); }
  } removeLink{link};
  LoopDevice window(link, LoopOptions{.offset = 13 * u * 512, .sizeLimit = kEspBytes});
  MountedFileSystem fs(window.Path(), img.Path() + ".mnt");
  ASSERT_TRUE(fs.Mounted());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  EXPECT_EQ(ShellOutput("cat /sys/block/" + window.Path().substr(5) + "/loop/backing_file"), link + " (deleted)\n");
  EXPECT_EQ(UseAnswer(DriveInUse(img.Path(), LayoutRanges())), "in use");

  ASSERT_EQ(Shell("cp --sparse=always " + img.Path() + " " + link), 0);
  EXPECT_EQ(UseAnswer(DriveInUse(link, LayoutRanges())), "free") << "a copy under the bound name is another file";
}

// What the kernel shows of loop devices and their partitions, laid out by
// hand where this kernel cannot make it (it creates no partitions of loop
// devices). The drive is an image file; loop9NN stand for loop devices bound
// to it, found through sysfs since the /dev root given is empty. The node a
// stacked one names as its backing file lies elsewhere: it is only looked
// at, never opened (opening a loop device's node makes the kernel create it).
TEST(DriveInUseOnLoopDevice, LoopDevicesTheKernelShowsInSysfs) {
  if (::geteuid() != 0) GTEST_SKIP() << "the device node of a stacked loop device needs root";
  DiskImage img(128ull << 20), other(1 << 20);
  img.WriteGpt(kLayout);
  const std::string sys = img.Path() + ".sys", proc = img.Path() + ".proc", dev = img.Path() + ".dev",
                    nodes = img.Path() + ".nodes";
  struct Loop {
    int number;
    std::string backing;  // {img}, {other}, or {nodes}/loopN for one stacked on loop N
    uint64_t offset, sizeLimit;
  };
  struct Case {
    const char* name;
    std::vector<Loop> loops;
    std::string mountinfo;  // {N} stands for loop device N's major:minor, {Np1} for its first partition
    const char* held;       // a holders directory under sys that gets an entry
    std::string uses;       // the lines under the refusal, {dev} standing for the /dev root; empty: free
  };
  const Case cases[] = {
      {"whole-image loop device, its partition mounted",
       {{900, "{img}", 0, 0}},
       "{900p1}",
       nullptr,
       "{dev}/loop900p1 は /mnt にマウントされています。"},
      {"whole-image loop device mounted itself",
       {{900, "{img}", 0, 0}},
       "{900}",
       nullptr,
       "{dev}/loop900 は /mnt にマウントされています。"},
      {"whole-image loop device, its partition held",
       {{900, "{img}", 0, 0}},
       "",
       "block/loop900/loop900p1",
       "{dev}/loop900p1 は {dev}/dm-0 が使っています。"},
      {"whole-image loop device held",
       {{900, "{img}", 0, 0}},
       "",
       "block/loop900",
       "{dev}/loop900 は {dev}/dm-0 が使っています。"},
      {"whole-image loop device not in use", {{900, "{img}", 0, 0}}, "", nullptr, ""},
      {"loop device over the OEM partition's last sector, mounted",
       {{900, "{img}", (20 * u + 99) * 512, 512}},
       "{900}",
       nullptr,
       "{dev}/loop900 は /mnt にマウントされています。"},
      {"loop device over the gap, mounted", {{900, "{img}", kGapOffset, kGapBytes}}, "{900}", nullptr, ""},
      {"loop device just behind the OEM partition, mounted",
       {{900, "{img}", (20 * u + 100) * 512, 0}},
       "{900}",
       nullptr,
       ""},
      {"loop device over another file, mounted", {{900, "{other}", 0, 0}}, "{900}", nullptr, ""},
      {"stacked on the whole-image loop device over the ESP, mounted",
       {{900, "{img}", 0, 0}, {901, "{nodes}/loop900", 13 * u * 512, 4096}},
       "{901}",
       nullptr,
       "{dev}/loop901 は /mnt にマウントされています。"},
      {"stacked on a loop device over the gap, mounted",
       {{900, "{img}", kGapOffset, 0}, {901, "{nodes}/loop900", 0, kGapBytes}},
       "{901}",
       nullptr,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Shell("mkdir -p " + proc + "/self " + dev + " " + nodes + " " + sys +
                    "/dev/block && echo 'Filename Type' >" + proc + "/swaps"),
              0);
    std::string mountinfo = "21 27 0:20 / /proc rw,relatime - proc proc rw\n";
    if (!c.mountinfo.empty()) {
      std::string number = c.mountinfo.substr(1, c.mountinfo.size() - 2);
      const bool partition = number.find('p') != std::string::npos;
      number = partition ? "259:" + number.substr(0, number.find('p')) : "7:" + number;
      mountinfo += "50 27 " + number + " / /mnt rw,relatime - vfat /dev/somewhere rw\n";
    }
    std::ofstream(proc + "/self/mountinfo") << mountinfo;
    for (const Loop& loop : c.loops) {
      const std::string n = std::to_string(loop.number), dir = sys + "/block/loop" + n;
      std::string backing = loop.backing == "{img}" ? img.Path() : loop.backing == "{other}" ? other.Path() : "";
      if (backing.empty()) {
        // The node of the loop device below, for the path sysfs shows.
        backing = nodes + "/" + loop.backing.substr(8);
        ASSERT_EQ(::mknod(backing.c_str(), S_IFBLK | 0600, makedev(7, std::stoi(loop.backing.substr(12)))), 0);
      }
      ASSERT_EQ(Shell("mkdir -p " + dir + "/loop " + dir + "/holders " + dir + "/loop" + n + "p1/holders && echo 7:" +
                      n + " >" + dir + "/dev && touch " + dir + "/loop" + n + "p1/partition && echo 259:" + n + " >" +
                      dir + "/loop" + n + "p1/dev && echo 0 >" + dir + "/loop" + n + "p1/start && echo 1 >" + dir +
                      "/loop" + n + "p1/size && ln -s ../../block/loop" + n + " " + sys + "/dev/block/7:" + n),
                0);
      std::ofstream(dir + "/loop/backing_file") << backing << "\n";
      std::ofstream(dir + "/loop/offset") << loop.offset << "\n";
      std::ofstream(dir + "/loop/sizelimit") << loop.sizeLimit << "\n";
    }
    if (c.held) Shell("mkdir -p " + sys + "/" + c.held + "/holders/dm-0");
    EXPECT_EQ(UseAnswer(DriveInUse(img.Path(), LayoutRanges(), proc, sys, dev)), UseAnswer(!c.uses.empty()));
    // What uses the drive, named by the node under the /dev root given.
    std::string uses = c.uses;
    for (size_t at; (at = uses.find("{dev}")) != std::string::npos;) uses.replace(at, 5, dev);
    const Result<std::string> named = DriveUses(img.Path(), LayoutRanges(), proc, sys, dev);
    EXPECT_EQ(named.ok() ? named.value() : named.failure().TextWithReason(), uses);
    Shell("rm -rf " + sys + " " + proc + " " + dev + " " + nodes);
  }
}

// A check that cannot look does not answer "free": whatever it needs and
// cannot read (the mount table, the swap list, a sysfs file or folder)
// refuses the tidy with the file's path and
// the system's reason. /proc and /sys are laid out by hand around a real
// loop device, each case leaving one thing out.
TEST(DriveInUseOnLoopDevice, WhatDoesNotReadIsNoAnswer) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(4ull << 20);
  LoopDevice loop(img.Path());
  const std::string devNumber = ShellOutput("lsblk -dno MAJ:MIN " + loop.Path() + " | tr -d ' \\n'");
  ASSERT_FALSE(devNumber.empty());
  const std::string sys = img.Path() + ".sys", proc = img.Path() + ".proc", dev = img.Path() + ".dev";
  const std::string disk = sys + "/dev/block/" + devNumber, backingFile = img.Path() + ".backing";
  struct Case {
    const char* name;
    std::string removed;  // what the case takes away from the laid-out roots
    std::string path;     // the path the failure names
    int error;
    std::string target;  // the drive checked
  };
  const Case cases[] = {
      {"mount table", proc + "/self/mountinfo", proc + "/self/mountinfo", ENOENT, loop.Path()},
      {"mount table, for an image file", proc + "/self/mountinfo", proc + "/self/mountinfo", ENOENT, img.Path()},
      {"swap list", proc + "/swaps", proc + "/swaps", ENOENT, loop.Path()},
      {"holders of the disk", disk + "/holders", disk + "/holders", ENOENT, loop.Path()},
      {"holders of a partition", disk + "/part1/holders", disk + "/part1/holders", ENOENT, loop.Path()},
      {"device number of a partition", disk + "/part1/dev", disk + "/part1/dev", ENOENT, loop.Path()},
      {"start of a partition", disk + "/part1/start", disk + "/part1/start", ENOENT, loop.Path()},
      {"list of block devices", sys + "/block", sys + "/block", ENOENT, img.Path()},
      {"offset of a loop device", sys + "/block/loop999/loop/offset", sys + "/block/loop999/loop/offset", ENOENT,
       img.Path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Shell("mkdir -p " + disk + "/holders " + disk + "/part1/holders " + sys + "/block/loop999/loop " + proc +
                    "/self " + dev + " && touch " + disk + "/part1/partition " + backingFile + " && echo 259:99 >" +
                    disk + "/part1/dev && echo 0 >" + disk + "/part1/start && echo 8 >" + disk +
                    "/part1/size && echo 'Filename Type' >" + proc +
                    "/swaps && echo '21 27 0:20 / /proc rw - proc proc rw' >" + proc +
                    "/self/mountinfo && echo 7:999 >" + sys + "/block/loop999/dev && echo " + backingFile + " >" + sys +
                    "/block/loop999/loop/backing_file && echo 0 | tee " + sys + "/block/loop999/loop/offset >" + sys +
                    "/block/loop999/loop/sizelimit"),
              0);
    EXPECT_EQ(UseAnswer(DriveInUse(c.target, LayoutRanges(), proc, sys, dev)), "free") << "all laid out";
    ASSERT_EQ(Shell("rm -rf " + c.removed), 0);
    const Result<bool> answer = DriveInUse(c.target, LayoutRanges(), proc, sys, dev);
    ASSERT_FALSE(answer.ok()) << UseAnswer(answer);
    EXPECT_EQ(answer.failure().code, FailureCode::UseUnknown);
    EXPECT_EQ(answer.failure().TextWithReason(),
              Format(text::kDriveUseUnknown, (c.path + ": " + std::strerror(c.error)).c_str()));
    Shell("rm -rf " + sys + " " + proc + " " + dev + " " + backingFile);
  }
  EXPECT_EQ(UseAnswer(DriveInUse(img.Path(), LayoutRanges())), "free") << "this machine's own /proc and /sys";
}

}  // namespace
}  // namespace quillet::test
