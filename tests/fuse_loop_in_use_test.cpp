// A loop device whose backing file lies on a FUSE file system whose server
// has gone: the kernel cannot tell its inode any more (ENOTCONN), and
// nothing read or written through it reaches a file. It holds no drive's
// bytes, so it stops no tidy of another drive. This is what a loop device
// left behind by a FUSE server that ended shows to every other program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "disk_image.h"
#include "faulty_fuse_disk.h"
#include "platform/drive_in_use.h"
#include "platform/lock_targets.h"
#include "run_command.h"
#include "temp_folder.h"
#include "testing/use_answer.h"

namespace quillet::test {
namespace {

TEST(DriveInUseFuse, ALoopDeviceOverAFileWhoseServerIsGoneHoldsNobodysBytes) {
  if (const std::string why = FaultyFuseDisk::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage served(8ull << 20), drive(8ull << 20);
  std::unique_ptr<FaultyFuseDisk> disk;
  try {
    disk = std::make_unique<FaultyFuseDisk>(served.Path());
  } catch (const FuseMountRefused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::vector<ByteRange> everything{{0, 8ull << 20}};
  EXPECT_EQ(UseAnswer(DriveInUse(drive.Path(), everything)), "free") << "with the server running";

  // The server, found by the folder it serves, ends without unmounting.
  const std::string folder = disk->ServedFile().substr(0, disk->ServedFile().rfind('/'));
  const std::string pid = ShellOutput("pgrep -f -- ' " + folder + "$' | head -n1");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
  // Its end, left for its owner to collect.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, id_t(std::stoi(pid)), &ended, WEXITED | WNOWAIT), 0);
  // The file it served is out of reach now, for root too.
  struct stat st {};
  ASSERT_NE(::stat(disk->ServedFile().c_str(), &st), 0);
  EXPECT_EQ(errno, ENOTCONN);

  EXPECT_EQ(UseAnswer(DriveInUse(drive.Path(), everything)), "free");
  // Where the loop device itself does not answer (its node does not open, as
  // for a user without rights on it) the path sysfs shows leads into the
  // dead file system: that too is no one's bytes. The check sees this loop
  // device alone, in a /sys of its own.
  TempFolder view, noDevices;
  const std::string name = disk->LoopPath().substr(disk->LoopPath().rfind('/') + 1);
  ASSERT_EQ(Shell("mkdir " + view.Path() + "/block && ln -s \"$(readlink -f /sys/block/" + name + ")\" " + view.Path() +
                  "/block/" + name),
            0);
  EXPECT_EQ(UseAnswer(DriveInUse(drive.Path(), everything, "/proc", view.Path(), noDevices.Path())), "free");
  const Result<std::vector<std::string>> targets = LockTargets(drive.Path());
  ASSERT_TRUE(targets.ok()) << targets.failure().TextWithReason();
  EXPECT_EQ(targets.value(), std::vector<std::string>{drive.Path()});
}

}  // namespace
}  // namespace quillet::test
