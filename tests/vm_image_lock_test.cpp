// A QEMU process that has an image open keeps it: the tidy, the undo and the
// repair see QEMU's locks on the image and write nothing, in both front
// ends; once QEMU has ended, they run. qemu-nbd stands for the virtual
// machine: the same block layer opens the image and sets the same locks.
#include "platform/vm_image_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "child_process.h"
#include "common/text.h"
#include "disk_image.h"
#include "drive/posix_drive.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "test_dialog.h"
#include "tidy_checks.h"
#include "write/write_access.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

const std::vector<GptPartition> kLayout = {
    {kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 13 * u, 18 * u + 6, "esp"}, {kOem, 19 * u, 20 * u + 99, "oem"}};

// qemu-nbd serving `image` until the object goes; ready once its locks stand.
class QemuHolding {
 public:
  QemuHolding(const std::string& image, const std::string& socket)
      : qemu_({"qemu-nbd", "--format=raw", "--socket=" + socket, image}, ChildStreams{}) {
    // It opens the image right after it starts; nothing else ends the wait
    // but the locks or its end.
    while (CheckNoVmHoldsOpen({image}) && !qemu_.Ended()) ::usleep(1000);
    holding_ = !qemu_.Ended();
  }
  bool Holding() const { return holding_; }
  // Ends it the way a virtual machine is shut down; its locks go with it.
  void ShutDown() {
    qemu_.Signal(SIGTERM);
    qemu_.Wait();
  }

 private:
  ChildProcess qemu_;
  bool holding_ = false;
};

CommandResult Cli(std::vector<std::string> args, const std::string& path) {
  args.insert(args.begin(), QUILLET_CLI);
  args.push_back(path);
  return RunCommand(args);
}

TEST(DriveInUseByVm, AVirtualMachineKeepsItsImage) {
  if (Shell("command -v qemu-nbd >/dev/null") != 0) GTEST_SKIP() << "qemu-nbd (qemu-utils) is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> command;
    bool overLoop;  // the command is pointed at a loop device over the image QEMU holds
  };
  const Case cases[] = {
      {"tidy", {"tidy", "--no-backup", "--margin", "0", "--yes"}, false},
      {"undo", {"undo", "--yes", "{saved}"}, false},
      // Without --yes: a refusal that came after the question would end as
      // a "no" (status 4) without a terminal.
      {"repair of a primary GPT whose CRC fails", {"repair"}, false},
      {"tidy of a loop device over the image", {"tidy", "--no-backup", "--margin", "0", "--yes"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overLoop && !LoopDevice::WhyUnavailable().empty()) continue;
    TempFolder dir;
    DiskImage img(64ull << 20);
    img.WriteGpt(kLayout);
    img.FillPattern(kLayout[1].start, kLayout[1].end - kLayout[1].start + 1, 7);
    img.FillPattern(kLayout[2].start, kLayout[2].end - kLayout[2].start + 1, 8);
    std::vector<std::string> command = c.command;
    const std::string saved = dir.Path() + "/table.gpt";
    if (command[0] == "undo") {
      const CommandResult tidied = Cli({"tidy", "--margin", "0", "--yes", "--backup", saved}, img.Path());
      ASSERT_EQ(tidied.exitCode, 0) << tidied.err;
      command.back() = saved;
    }
    if (command[0] == "repair") img.Write(512 + 16, std::vector<uint8_t>(4, 0xa5));  // the header's CRC
    std::unique_ptr<LoopDevice> loop;
    if (c.overLoop) loop = std::make_unique<LoopDevice>(img.Path());
    const std::string target = loop ? loop->Path() : img.Path();

    QemuHolding qemu(img.Path(), dir.Path() + "/nbd.sock");
    ASSERT_TRUE(qemu.Holding());
    const std::vector<uint8_t> image = img.Read(0, size_t(img.TotalSectors() * 512));
    const CommandResult refused = Cli(command, target);
    EXPECT_EQ(refused.exitCode, 1);
    // The repair tells what it would do, then refuses before it asks.
    const std::string told = "Error: " + Format(text::kDriveOpenInVm, img.Path().c_str()) + "\n";
    EXPECT_EQ(refused.err.substr(refused.err.size() - std::min(told.size(), refused.err.size())), told);
    EXPECT_EQ(refused.err.find(text::kConfirmRepair), std::string::npos) << refused.err;
    if (command[0] != "repair") {
      EXPECT_EQ(refused.err, told);
    }
    if (command[0] == "tidy") {
      TestDialog d({target});
      d.core.OnInitDialog();
      ASSERT_TRUE(d.tidyEnabled()) << d.report();
      d.ui.SetControlText(kIdMarginList, "0");
      d.ui.Clear();
      d.core.OnTidy();
      EXPECT_EQ(d.ui.Texts(), (std::vector<std::string>{Format(text::kDriveOpenInVm, img.Path().c_str())}))
          << "refused before the question";
      EXPECT_EQ(d.faulty.Count(DriveCall::OpenReadWrite), 0) << "the drive was opened for writing";
    }
    EXPECT_TRUE(img.Read(0, size_t(img.TotalSectors() * 512)) == image) << "the image changed";

    qemu.ShutDown();
    if (command.back() != "--yes" && command[0] == "repair") command.push_back("--yes");
    const CommandResult ran = Cli(command, target);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_FALSE(img.Read(0, size_t(img.TotalSectors() * 512)) == image) << "nothing was written";
  }
}

// While a run holds the drive, a virtual machine started on it refuses the
// image, as it does one another QEMU holds; after the run it starts.
TEST(DriveInUseByVm, ARunKeepsAVirtualMachineFromStarting) {
  if (Shell("command -v qemu-nbd >/dev/null") != 0) GTEST_SKIP() << "qemu-nbd (qemu-utils) is not installed";
  TempFolder dir;
  DiskImage img(64ull << 20);
  img.WriteGpt(kLayout);
  PosixDriveOpener opener;
  {
    Result<DriveLock> locked = LockDriveForWriting(opener, img.Path());
    ASSERT_TRUE(locked.ok()) << locked.failure().TextWithReason();
    TempFile err;
    ChildStreams streams;
    streams.err = err.path;
    ChildProcess qemu({"qemu-nbd", "--format=raw", "--socket=" + dir.Path() + "/nbd.sock", img.Path()}, streams);
    const int status = qemu.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "qemu-nbd opened the image";
    EXPECT_NE(err.Contents().find("lock"), std::string::npos) << err.Contents();
  }
  QemuHolding qemu(img.Path(), dir.Path() + "/nbd.sock");
  EXPECT_TRUE(qemu.Holding()) << "the run's locks outlived it";
  qemu.ShutDown();
}

}  // namespace
}  // namespace quillet::test
