// quillet-cli on disk images in QEMU's formats, as a user runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "disk_image.h"
#include "qemu_images.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"

namespace quillet::test {
namespace {

// 1 MiB in 512-byte sectors (2048 * 512 = 1048576), so the layout below reads in MiB.
constexpr uint64_t u = 2048;

// The ESP moves to the front, the OEM partition to the end.
void MakeLayout(DiskImage& img) {
  // The ESP and the OEM partition end off a MiB boundary: the ESP has 5 * 2048 + 7 = 10247
  // sectors, the OEM partition 2048 + 100 = 2148.
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
  // Gives the sectors content, so that comparing whole images can show data that was moved
  // wrongly.
  img.FillPattern(u, 18 * u, 6);
}

CommandResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUILLET_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

// GoogleTest builds a new fixture for each test, so a tidy that rewrites the images in one test
// leaves the others' untouched.
class CliImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets an empty image_.
    if (const std::string why = WhyQemuUnavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeLayout(raw_);
    image_ = dir_.Path() + "/disk.qcow2";
    // The layout has to be written before this: the qcow2 holds what the raw image held when it
    // was converted.
    ASSERT_TRUE(ConvertImage(raw_.Path(), image_, "qcow2"));
  }
  TempFolder dir_;
  DiskImage raw_{128ull << 20};
  std::string image_;
};

TEST_F(CliImage, ATidiedQcow2HoldsWhatTheRawImageTidiedTheSameWayHolds) {
  const CommandResult onImage = Cli({"tidy", "--no-backup", "--margin", "0", "--yes", image_});
  ASSERT_EQ(onImage.exitCode, 0) << onImage.err;
  const CommandResult onRaw = Cli({"tidy", "--no-backup", "--margin", "0", "--yes", raw_.Path()});
  ASSERT_EQ(onRaw.exitCode, 0) << onRaw.err;
  // The report after the tidy names the image's format first.
  EXPECT_EQ(onImage.out, Format(text::kReportImageFormat, "qcow2") + "\n" + onRaw.out);
  // A qcow2 file's own bytes differ from a raw image's, so its contents are compared after
  // converting them back.
  const std::string back = dir_.Path() + "/back.raw";
  ASSERT_EQ(Shell("qemu-img convert -O raw '" + image_ + "' '" + back + "'"), 0);
  // EXPECT_TRUE on ==, since EXPECT_EQ would try to print both 128 MiB strings on a failure.
  EXPECT_TRUE(FileBytes(back) == FileBytes(raw_.Path())) << "the tidied images differ";
  EXPECT_EQ(Shell("qemu-img check -q '" + image_ + "'"), 0);
  EXPECT_TRUE(ChildrenNamed("qemu-nbd").empty());
}

TEST_F(CliImage, WithoutQemuNbdTheImageIsRefusedNamingThePackage) {
  // A folder with no qemu-nbd in it: the tool needs nothing else from PATH.
  const CommandResult r = RunCommand({"/usr/bin/env", "PATH=" + dir_.Path(), QUILLET_CLI, "report", image_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(text::kQemuNbdMissing), std::string::npos) << r.err;
  // Here the message follows the image's path, and the exit code is left unchecked.
  const CommandResult listed = RunCommand({"/usr/bin/env", "PATH=" + dir_.Path(), QUILLET_CLI, "list", image_});
  EXPECT_NE(listed.err.find(image_ + ": " + text::kQemuNbdMissing), std::string::npos) << listed.err;
}

TEST_F(CliImage, AStreamOptimisedVmdkIsReportedButNotTidied) {
  const std::string vmdk = dir_.Path() + "/stream.vmdk";
  ASSERT_TRUE(ConvertImage(raw_.Path(), vmdk, "vmdk", {"-o", "subformat=streamOptimized"}));
  const CommandResult report = Cli({"report", vmdk});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(report.out, Format(text::kReportImageFormat, "vmdk") + "\n" + Cli({"report", raw_.Path()}).out);
  // Taken before the tidy, to show that the refusal comes without a byte of the file changed.
  const std::string before = FileBytes(vmdk);
  const CommandResult tidy = Cli({"tidy", "--no-backup", "--margin", "0", "--yes", vmdk});
  EXPECT_NE(tidy.exitCode, 0);
  EXPECT_NE(tidy.err.find(Format(text::kImageFormatNotWritable, "vmdk")), std::string::npos) << tidy.err;
  EXPECT_TRUE(FileBytes(vmdk) == before);
}

TEST_F(CliImage, AnImageAVirtualMachineHoldsIsNeitherReportedNorTidied) {
  if (Shell("command -v qemu-storage-daemon >/dev/null") != 0)
    GTEST_SKIP() << "qemu-storage-daemon (qemu-system-common) is not installed";
  const std::string before = FileBytes(image_);
  StorageDaemonHolding vm(image_, "qcow2", dir_.Path());
  // Without the hold the tidy, run with --yes, could go through and change the image, so the test
  // stops here.
  ASSERT_TRUE(vm.Holding());
  const std::string inVm = Format(text::kDriveOpenInVm, image_.c_str());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"report", image_}, {"tidy", "--no-backup", "--margin", "0", "--yes", image_}}) {
    SCOPED_TRACE(args.front());
    const CommandResult r = Cli(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(inVm), std::string::npos) << r.err;
  }
  // vm is still in scope, so the image is compared while it is held.
  EXPECT_TRUE(FileBytes(image_) == before);
}

}  // namespace
}  // namespace quillet::test
