// How a drive is named for a user: its size as lsblk counts it, and what
// sysfs says of the device behind a path.
#include "drive/drive_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "disk_image.h"
#include "loop_device.h"
#include "platform/sysfs_file.h"

namespace quillet::test {
namespace {

TEST(DriveName, SizesInBinaryUnitsWithOneDecimalAtMost) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1536, "1.5 KiB"},
      {(1ull << 20) - 1, "1 MiB"},  // rounds to 1024 KiB: shown as the next unit
      {192ull << 20, "192 MiB"},
      {256060514304ull, "238.5 GiB"},
      {2000398934016ull, "1.8 TiB"},
      {1ull << 50, "1 PiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

// A disk's vendor and model as sysfs gives them, padded with blanks; a loop
// device's backing file; nothing for a file or a device sysfs says nothing of.
TEST(DriveNameOnLoopDevice, OriginFromSysfs) {
  DiskImage img(1 << 20);
  EXPECT_EQ(DeviceOrigin(img.Path()), "");
  EXPECT_EQ(DriveNameText(img.Path(), 1 << 20, ""), img.Path() + "  1 MiB");
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  LoopDevice loop(img.Path());
  EXPECT_EQ(DeviceOrigin(loop.Path()), "ループデバイス: " + img.Path());

  struct stat st {};
  ASSERT_EQ(::stat(loop.Path().c_str(), &st), 0);
  const std::filesystem::path sys = img.Path() + ".sys";
  const std::filesystem::path device = sys / "dev/block" / DevText(st.st_rdev) / "device";
  std::filesystem::create_directories(device);
  EXPECT_EQ(DeviceOrigin(loop.Path(), sys.string()), "");
  std::ofstream(device / "vendor") << "ATA     \n";
  std::ofstream(device / "model") << "Samsung SSD 860 \n";
  EXPECT_EQ(DeviceOrigin(loop.Path(), sys.string()), "ATA Samsung SSD 860");
  std::filesystem::remove(device / "vendor");  // NVMe disks have a model only
  EXPECT_EQ(DriveNameText(loop.Path(), 256060514304ull, "", sys.string()),
            loop.Path() + "  238.5 GiB  Samsung SSD 860");
  std::filesystem::remove_all(sys);
}

// An image names its format in place of what sysfs says: a file has no
// vendor, and the format is what tells it from a raw image.
TEST(DriveName, AnImageByItsFormat) {
  DiskImage img(1 << 20);
  for (const char* format : {"qcow2", "vmdk", "vdi", "vhdx", "vpc"})
    EXPECT_EQ(DriveNameText(img.Path(), 20ull << 30, format), img.Path() + "  20 GiB  " + format + " イメージ");
  EXPECT_EQ(DriveOrigin(img.Path(), ""), DeviceOrigin(img.Path()));
}

}  // namespace
}  // namespace quillet::test
