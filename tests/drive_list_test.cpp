// The drive list: which drive numbers stand for which paths, which of them
// are listed, which is loaded first, and what a change of selection does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

const std::string kMissing = "/nonexistent/quillet-drive";

TEST(DriveList, ListsTheDrivesThatOpenAndLoadsTheFirst) {
  DiskImage mbr(1 << 20), gpt(16ull << 20);
  mbr.WriteMbr({{0x07, 2048, 20480}});
  gpt.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  TestDialog d({mbr.Path(), kMissing, gpt.Path()});
  d.core.OnInitDialog();

  // The path that did not open is named, with the system's reason.
  ASSERT_EQ(d.ui.messages.size(), 1u);
  EXPECT_EQ(d.ui.messages[0].text, std::string(text::kPathsNotOpened) + "\n" +
                                       Format(text::kPathNotOpened, kMissing.c_str(), std::strerror(ENOENT)));
  EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
  d.ui.Clear();
  EXPECT_EQ(d.ui.Items(kIdDriveList), (std::vector<std::string>{"phy0", "phy2"}));
  EXPECT_EQ(d.ui.SelectedListItem(kIdDriveList), 0);
  EXPECT_EQ(d.ui.SelectedListItem(kIdMarginList), 0);
  EXPECT_EQ(d.dialog().driveNumber, 0);
  EXPECT_EQ(d.dialog().driveCount, 2);
  EXPECT_EQ(d.state().devicePath, mbr.Path());
  EXPECT_EQ(d.report(), "[MBR]\r\n0:2048,22527(10MB)=>HPFS / NTFS / exFAT\r\n");

  // Picking phy2 loads drive 2.
  d.ui.SelectListItem(kIdDriveList, 1);
  d.core.OnDriveSelChange();
  EXPECT_EQ(d.dialog().driveNumber, 2);
  EXPECT_EQ(d.state().devicePath, gpt.Path());
  EXPECT_EQ(d.report(), "[GPT]\r\n0:EFIシステムパーティション 2048,4095(1MB)=>esp\r\n");
  EXPECT_TRUE(d.tidyEnabled());

  // Picking the drive shown, or nothing, does not reload: the drive changed
  // meanwhile, and the report still shows what was loaded.
  gpt.Write(0, std::vector<uint8_t>(512, 0));
  const int opens = d.faulty.Count(DriveCall::OpenRead);
  for (const int item : {1, -1}) {
    d.ui.SelectListItem(kIdDriveList, item);
    d.core.OnDriveSelChange();
  }
  d.ui.SelectListItem(kIdDriveList, d.ui.AddListItem(kIdDriveList, "p"));  // too short to name a drive
  d.core.OnDriveSelChange();
  EXPECT_EQ(d.faulty.Count(DriveCall::OpenRead), opens);
  EXPECT_EQ(d.dialog().driveNumber, 2);
  EXPECT_EQ(d.report(), "[GPT]\r\n0:EFIシステムパーティション 2048,4095(1MB)=>esp\r\n");
  EXPECT_TRUE(d.ui.messages.empty());
}

TEST(DriveList, NoDriveOpens) {
  DiskImage eleventh(1 << 20);
  std::vector<std::string> tenMissingThenAnImage(10, kMissing);
  tenMissingThenAnImage.push_back(eleventh.Path());  // only ten drive numbers exist
  std::string tenMissing = kMissing;
  for (int n = 1; n < 10; ++n) tenMissing += ", " + kMissing;
  // The message says which devices were tried, or that there were none.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, std::string(text::kOpenDriveFailed) + text::kNoDevicesFound},
      {tenMissingThenAnImage, text::kOpenDriveFailed + std::string("\n") + std::strerror(ENOENT) +
                                  Format(text::kDevicesTried, tenMissing.c_str())}};
  for (const auto& [paths, message] : cases) {
    TestDialog d(paths);
    d.core.OnInitDialog();
    EXPECT_TRUE(d.ui.Items(kIdDriveList).empty());
    EXPECT_EQ(d.ui.SelectedListItem(kIdDriveList), -1);
    EXPECT_EQ(d.dialog().driveNumber, -1);
    ASSERT_EQ(d.ui.messages.size(), 1u);
    EXPECT_EQ(d.ui.messages[0].text, message);
    EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
    EXPECT_EQ(d.sectorCount(), "");
    EXPECT_EQ(d.report(), "");
    EXPECT_FALSE(d.tidyEnabled());
    EXPECT_EQ(d.state().alignSectors, 0u);
    EXPECT_EQ(d.state().alignMask, ~uint64_t(0));
  }
}

TEST(DriveMap, WholeDisksOfTheSystemInNaturalOrderFirstTen) {
  const std::filesystem::path sys =
      std::filesystem::temp_directory_path() / ("quillet-sys-block-" + std::to_string(::getpid()));
  std::filesystem::create_directories(sys);
  for (const char* name : {"sdb",       "sda",          "sdaa",     "sdz",     "sdc",     "sda1",      "vda",
                           "vda2",      "xvda",         "nvme10n1", "nvme2n1", "nvme0n1", "nvme0n1p1", "mmcblk0",
                           "mmcblk0p1", "mmcblk0boot0", "loop0",    "sr0",     "dm-0",    "md0",       "zram0"})
    std::ofstream(sys / name).put('x');
  const DriveMap map = DriveMap::FromSystem(sys.string(), "/dev");
  std::filesystem::remove_all(sys);
  EXPECT_EQ(map.Paths(),
            (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdz", "/dev/sdaa", "/dev/vda",
                                      "/dev/xvda", "/dev/nvme0n1", "/dev/nvme2n1", "/dev/nvme10n1"}));
  EXPECT_EQ(map.PathFor(9), "/dev/nvme10n1");
  EXPECT_EQ(map.PathFor(10), "");
  EXPECT_TRUE(DriveMap::FromSystem(sys.string()).Paths().empty());  // the folder is gone
}

}  // namespace
}  // namespace quillet::test
