// quillet-cli on a VM image as a user meets one: an image another QEMU
// holds (a storage daemon, as a running virtual machine does) is refused
// with the tool's own message and left as it was, and a tidy gives back the
// room it vacated, so that the image's file takes no more of its file
// system than before.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "disk_image.h"
#include "qemu_images.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "vm_image.h"

namespace quillet::test {
namespace {

std::string Sha256(const std::string& path) { return ShellOutput("sha256sum <'" + path + "'"); }

TEST(VmImageHeld, AnImageAnotherQemuHoldsIsRefusedAndLeftAlone) {
  if (Shell("command -v qemu-storage-daemon >/dev/null") != 0) GTEST_SKIP() << "qemu-storage-daemon is not installed";
  TempFolder dir;
  DiskImage raw(kMadeMiB << 20);
  WriteMadeLayout(raw);
  const std::string image = dir.Path() + "/disk.qcow2";
  GrowIntoImage(raw, FormatNamed("qcow2"), image);
  const std::string told = "Error: " + Format(text::kDriveOpenInVm, image.c_str()) + "\n";
  const std::vector<std::vector<std::string>> commands = {
      {"report"}, {"report", "--json"}, {"plan", "--margin", "0"}, {"tidy", "--no-backup", "--margin", "0", "--yes"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    const std::string sum = Sha256(image);
    {
      const StorageDaemonHolding daemon(image, "qcow2", dir.Path());
      ASSERT_TRUE(daemon.Holding()) << "the daemon did not start";
      const CommandResult r = RunCli(QUILLET_CLI, command, 512, image);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.err, told);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Sha256(image), sum) << "the image changed";
  }
  // Once the daemon has ended, the same commands run.
  const CommandResult ran = RunCli(QUILLET_CLI, commands.back(), 512, image);
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
}

// The tidy copies the ESP and the OEM partition to places no data was
// written to yet; once the final table is on the image, the places they
// left are given back, so that a sparse raw image and a qcow2 take no more
// room after the tidy than before, give or take the tables' 1 MiB.
TEST(VmImageRoomOnBigImage, ATidyTakesNoMoreRoomThanTheDiskHad) {
  struct Case {
    const char* format;  // "raw": a sparse raw image file
  };
  for (const Case c : {Case{"raw"}, Case{"qcow2"}}) {
    SCOPED_TRACE(c.format);
    TempFolder dir;
    DiskImage raw(kMadeMiB << 20);
    WriteMadeLayout(raw);
    std::string image = raw.Path();
    if (std::string(c.format) == "raw") {
      raw.Grow(kGrownMiB << 20);
    } else {
      image = dir.Path() + "/disk." + c.format;
      GrowIntoImage(raw, FormatNamed(c.format), image);
    }
    const auto diskSize = [&image] {
      std::smatch m;
      const std::string info = QemuImg({"info", "--output=json", image});
      return std::regex_search(info, m, std::regex(R"("actual-size": (\d+))")) ? std::stoull(m[1]) : 0ull;
    };
    const uint64_t allocated = AllocatedBytes(image), reported = diskSize();
    const CommandResult tidy = RunCli(QUILLET_CLI, {"tidy", "--no-backup", "--margin", "0", "--yes"}, 512, image);
    ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
    EXPECT_LE(AllocatedBytes(image), allocated + (1u << 20)) << "stat's blocks, before: " << allocated;
    EXPECT_LE(diskSize(), reported + (1u << 20)) << "qemu-img info's disk size, before: " << reported;
  }
}

}  // namespace
}  // namespace quillet::test
