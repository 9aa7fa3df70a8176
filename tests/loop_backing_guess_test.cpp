// Loop devices whose backing file a user cannot tell by device and inode: a
// user without rights on /dev/loopN sees only the path sysfs shows. Such a
// loop device stops the tidy only where its file may be the drive's; where
// the file system its path lies on rules that out, it is no concern.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "common/text.h"
#include "disk_image.h"
#include "loop_device.h"
#include "platform/drive_in_use.h"
#include "platform/lock_targets.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "testing/use_answer.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

const std::vector<GptPartition> kLayout = {
    {kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 13 * u, 18 * u + 6, "esp"}, {kOem, 19 * u, 20 * u + 99, "oem"}};
constexpr uint64_t kGapOffset = 12 * u * 512, kGapBytes = u * 512;

std::vector<ByteRange> LayoutRanges() {
  std::vector<ByteRange> ranges;
  for (const GptPartition& p : kLayout) ranges.push_back({p.start * 512, (p.end - p.start + 1) * 512});
  return ranges;
}

// What `ask` returns when run as user nobody, in a child process.
std::string AsNobody(const std::function<std::string()>& ask) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    std::string answer = "did not become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0)
      answer = ask();
    const ssize_t written = ::write(ends[1], answer.data(), answer.size());
    ::_exit(written == ssize_t(answer.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return answer;
}

// A loop device as sysfs shows it: bound to `backing` (the text of
// backing_file) over [offset, offset + sizeLimit), numbered 7:n, with one
// partition 259:n over `partition` (start and size in 512-byte units).
struct SysfsLoop {
  int n;
  std::string backing;
  uint64_t offset = 0, sizeLimit = 0;
  bool mounted = false;  // the loop device itself is in the mount table
  std::pair<uint64_t, uint64_t> partition = {0, 1};
  bool partitionMounted = false;
};

void LayOut(const std::string& sys, const SysfsLoop& loop) {
  const std::string n = std::to_string(loop.n), dir = sys + "/block/loop" + n, part = dir + "/loop" + n + "p1";
  ASSERT_EQ(Shell("mkdir -p " + dir + "/loop " + dir + "/holders " + part + "/holders " + sys + "/dev/block && ln -s " +
                  "../../block/loop" + n + " " + sys + "/dev/block/7:" + n + " && touch " + part + "/partition"),
            0);
  std::ofstream(dir + "/dev") << "7:" << n << "\n";
  std::ofstream(part + "/dev") << "259:" << n << "\n";
  std::ofstream(part + "/start") << loop.partition.first << "\n";
  std::ofstream(part + "/size") << loop.partition.second << "\n";
  std::ofstream(dir + "/loop/backing_file") << loop.backing << "\n";
  std::ofstream(dir + "/loop/offset") << loop.offset << "\n";
  std::ofstream(dir + "/loop/sizelimit") << loop.sizeLimit << "\n";
}

// The check as user nobody sees it, with /proc, /sys and /dev laid out by
// hand. The mount table places the folders of the case on file systems of
// their own: the image's file system at /, a tmpfs without device nodes, a
// tmpfs with them and an overlay. /dev is empty, so no loop device node
// opens, as for a user without rights on them or in a chroot without /dev.
TEST(DriveInUseLoopFiles, ALoopDeviceCountsOnlyWhereItsFileCanBeTheDrives) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder closed to the user needs another user";
  DiskImage img(128ull << 20), other(1 << 20);
  img.WriteGpt(kLayout);
  TempFolder base;
  ASSERT_EQ(::chmod(base.Path().c_str(), 0755), 0);
  const std::string proc = base.Path() + "/proc", sys = base.Path() + "/sys", dev = base.Path() + "/dev";
  const std::string same = base.Path() + "/same", foreign = base.Path() + "/foreign",
                    foreignNodes = base.Path() + "/foreign-nodes", overlay = base.Path() + "/overlay",
                    onPartition = base.Path() + "/on-partition", blank = base.Path() + "/with blank";
  // Folders closed to nobody, and a file in two of them.
  for (const std::string& folder : {same, foreign, foreignNodes, onPartition, blank})
    ASSERT_EQ(Shell("mkdir -p -m 700 '" + folder + "/closed' && chmod 755 '" + folder + "'"), 0);
  ASSERT_EQ(Shell("mkdir -p " + overlay + " && touch " + same + "/closed/file " + foreign + "/closed/file"), 0);
  struct stat imageStat {};
  ASSERT_EQ(::stat(img.Path().c_str(), &imageStat), 0);
  const std::string imageFs = std::to_string(major(imageStat.st_dev)) + ":" + std::to_string(minor(imageStat.st_dev));

  const uint64_t esp = 13 * u;
  const SysfsLoop overImage{900, img.Path()};  // found by its path: nobody may stat the image
  struct Case {
    const char* name;
    std::vector<SysfsLoop> loops;
    std::string answer;  // "free", "in use", or the reason (path: system's text) of a refusal naming loop950
    bool lockRefused;
    bool rootSeen = true;     // false: a chroot into a folder, no mount at /
    bool secondName = false;  // the image has a second name (a hard link)
  };
  const std::string closed = ": " + std::string(std::strerror(EACCES)),
                    gone = ": " + std::string(std::strerror(ENOENT));
  const Case cases[] = {
      {"a file in a closed folder on another file system", {{950, foreign + "/closed/file"}}, "free", false},
      {"a file in a closed folder on the image's file system, the image's only name elsewhere",
       {{950, same + "/closed/file"}},
       "free",
       false},
      {"a file in a closed folder on the image's file system, the image with a second name",
       {{950, same + "/closed/file"}},
       same + "/closed/file" + closed,
       true,
       true,
       true},
      {"a removed file on another file system", {{950, foreign + "/gone (deleted)"}}, "free", false},
      {"a closed folder on another file system, mounted where the path has a blank",
       {{950, blank + "/closed/file"}},
       "free",
       false},
      {"a removed file on the image's file system",
       {{950, same + "/gone (deleted)"}},
       same + "/gone (deleted)" + gone,
       true},
      {"a removed file on an overlay, which numbers its files on its own",
       {{950, overlay + "/gone (deleted)"}},
       overlay + "/gone (deleted)" + gone,
       true},
      {"a path that leads nowhere here (bound in another mount namespace)",
       {{950, foreign + "/nowhere/file"}},
       foreign + "/nowhere/file" + gone,
       true},
      {"a file on another file system, seen from a chroot into a folder",
       {{950, foreign + "/closed/file"}},
       foreign + "/closed/file" + closed,
       true,
       false},
      {"a file in a closed folder on the image's file system, over bytes the run leaves alone",
       {{950, same + "/closed/file", kGapOffset, kGapBytes}},
       "free",
       true,
       true,
       true},
      {"the image itself by its path, the loop device mounted", {{950, img.Path(), 0, 0, true}}, "in use", false},
      {"the image itself by its path, not in use", {{950, img.Path()}}, "free", false},
      {"an unrelated file, mounted", {{950, other.Path(), 0, 0, true}}, "free", false},
      {"a node that may be a loop device over the image, where nodes can be",
       {overImage, {950, foreignNodes + "/closed/node"}},
       foreignNodes + "/closed/node" + closed,
       true},
      {"a node where no nodes can be", {overImage, {950, foreign + "/closed/node"}}, "free", false},
      {"a file on a mounted partition of a loop device over the image",
       {{900, img.Path(), 0, 0, false, {esp, 16}, true}, {950, onPartition + "/closed/file"}},
       "in use",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Shell("mkdir -p " + proc + "/self " + dev + " && echo 'Filename Type' >" + proc + "/swaps"), 0);
    const std::string secondName = img.Path() + ".link";
    if (c.secondName) {
      ASSERT_EQ(::link(img.Path().c_str(), secondName.c_str()), 0);
    }
    std::ofstream mountinfo(proc + "/self/mountinfo");
    if (c.rootSeen) mountinfo << "1 0 " << imageFs << " / / rw,relatime - ext4 /dev/root rw\n";
    mountinfo << "2 1 0:9991 / " << foreign << " rw,nosuid,nodev - tmpfs tmpfs rw\n"
              << "3 1 0:9992 / " << foreignNodes << " rw - tmpfs tmpfs rw\n"
              << "4 1 0:9993 / " << overlay << " rw - overlay overlay rw\n"
              << "5 1 0:9994 / " << base.Path() << "/with\\040blank rw,nodev - tmpfs tmpfs rw\n";
    for (const SysfsLoop& loop : c.loops) {
      LayOut(sys, loop);
      if (loop.mounted) mountinfo << "5 1 7:" << loop.n << " / /mnt rw - vfat /dev/somewhere rw\n";
      if (loop.partitionMounted)
        mountinfo << "6 1 259:" << loop.n << " / " << onPartition << " rw,nodev - vfat /dev/somewhere rw\n";
    }
    mountinfo.close();
    const std::string refusal = Format(text::kLoopBackingUnknown, (dev + "/loop950").c_str());
    auto named = [&](const std::string& answer) { return answer == refusal + "\n" + c.answer ? c.answer : answer; };
    const std::string answer = AsNobody([&] {
      struct stat st {};
      if (::stat(img.Path().c_str(), &st) != 0) return std::string("nobody cannot see the image");
      return UseAnswer(DriveInUse(img.Path(), LayoutRanges(), proc, sys, dev));
    });
    EXPECT_EQ(named(answer), c.answer);
    const std::string locked = AsNobody([&] {
      const Result<std::vector<std::string>> targets = LockTargets(img.Path(), sys, dev, proc);
      return targets ? std::string("listed") : targets.failure().TextWithReason();
    });
    if (c.lockRefused)
      EXPECT_EQ(locked.substr(0, refusal.size()), refusal);
    else
      EXPECT_EQ(locked, "listed");
    ASSERT_EQ(Shell("rm -rf " + sys + " " + proc + " " + dev + " " + secondName), 0);
  }
}

// A tmpfs mounted for the length of a test: a file system no other test's
// files lie on.
class OwnFileSystem {
 public:
  explicit OwnFileSystem(const std::string& path) : path_(path) {
    mounted_ = Shell("mkdir -p " + path + " && mount -t tmpfs -o size=256m,mode=0755 tmpfs " + path) == 0;
  }
  ~OwnFileSystem() {
    if (mounted_) Shell("umount " + path_);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The real thing: root has a loop device over a file in a folder closed to
// others and one over a removed file; user nobody, who can open neither loop
// device nor see those files, tidies an image of their own. The image lies
// on a file system of its own, shared only with the closed folder; the
// tidy runs in a mount namespace where /sys/block shows these two loop
// devices alone, so that other tests' loop devices play no part.
TEST(DriveInUseLoopFilesOnLoopDevice, NobodyTidiesTheirImageBesideLoopDevicesTheyCannotTell) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  TempFolder base;
  ASSERT_EQ(::chmod(base.Path().c_str(), 0755), 0);
  OwnFileSystem images(base.Path() + "/images");
  ASSERT_TRUE(images.Mounted());
  // The closed folder on the image's file system, the removed file on another.
  const std::string closedFile = base.Path() + "/images/closed/file", removedFile = base.Path() + "/removed";
  ASSERT_EQ(Shell("mkdir -m 700 " + base.Path() + "/images/closed && truncate -s 4M " + closedFile + " " + removedFile),
            0);
  LoopDevice overClosed(closedFile);
  LoopDevice overRemoved(removedFile);
  ASSERT_EQ(::unlink(removedFile.c_str()), 0);

  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmpdir = tmpdir ? tmpdir : "";
  ::setenv("TMPDIR", (base.Path() + "/images").c_str(), 1);
  DiskImage img(128ull << 20);
  if (tmpdir)
    ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  img.WriteGpt(kLayout);
  img.FillPattern(kLayout[1].start, kLayout[1].end - kLayout[1].start + 1, 7);
  img.FillPattern(kLayout[2].start, kLayout[2].end - kLayout[2].start + 1, 8);
  ASSERT_EQ(::chown(img.Path().c_str(), 65534, 65534), 0);

  // What nobody sees of the two loop devices: neither node opens, neither
  // path names a file.
  for (const LoopDevice* loop : {&overClosed, &overRemoved}) {
    const std::string seen = AsNobody([&] {
      const int fd = ::open(loop->Path().c_str(), O_RDONLY);
      if (fd >= 0) ::close(fd);
      std::string backing;
      std::getline(std::ifstream("/sys/block/" + loop->Path().substr(5) + "/loop/backing_file"), backing);
      struct stat st {};
      return std::string(fd >= 0 ? "opens" : "closed") + ", " + backing + ": " +
             (::stat(backing.c_str(), &st) == 0 ? "names a file" : std::strerror(errno));
    });
    EXPECT_EQ(seen, loop == &overClosed ? "closed, " + closedFile + ": " + std::strerror(EACCES)
                                        : "closed, " + removedFile + " (deleted): " + std::strerror(ENOENT));
  }

  // The tidy sees these two loop devices and no other: in a mount namespace
  // of its own, /sys/block lists only them, each the kernel's own folder.
  const std::string listed = base.Path() + "/sys-block";
  ASSERT_EQ(::mkdir(listed.c_str(), 0755), 0);
  for (const LoopDevice* loop : {&overClosed, &overRemoved}) {
    const std::string name = loop->Path().substr(5);
    ASSERT_EQ(Shell("ln -s \"$(readlink -f /sys/block/" + name + ")\" " + listed + "/" + name), 0);
  }
  const PartitionBytes before = SnapshotPartitions(img);
  // The namespace starts with a copy of every mount of the machine, and a
  // file system another test mounted from a loop device would stay mounted
  // in it after that test unmounted it, its device busy: those copies go
  // first (lazily, so that none is waited for).
  const CommandResult r = RunCommand(
      {"unshare", "--mount", "--propagation", "private", "bash", "-c",
       "findmnt -rn -o TARGET,SOURCE | while read -r target source; do"
       " [[ $source == /dev/loop* ]] && umount -l \"$(printf '%b' \"$target\")\" 2>/dev/null; done;"
       " mount --bind \"$0\" /sys/block && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$1\" tidy "
       "--no-backup --margin 0 --yes \"$2\"",
       listed, QUILLET_CLI, img.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TableExtents(img)[0], (Extent{1, u, 6 * u + 6})) << "the ESP moved to the front";
  ExpectPartitionsIntact(img, before);
}

}  // namespace
}  // namespace quillet::test
