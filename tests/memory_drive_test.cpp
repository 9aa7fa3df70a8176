// The in-memory drive: reads and writes land in the vector at the position,
// a transfer past its end fails and leaves the position where it was.
#include "testing/memory_drive.h"

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

TEST(MemoryDrive, TransfersAtThePositionAndFailsPastTheEnd) {
  std::vector<uint8_t> bytes(4096, 0);
  MemoryDriveOpener opener(bytes, 512);
  auto drive = opener.Open("any", OpenMode::ReadWrite);
  DiskGeometry geometry;
  int64_t length = 0;
  ASSERT_TRUE(drive->QueryGeometry(geometry) && drive->QueryLength(length));
  EXPECT_EQ(geometry.bytesPerSector, 512u);
  EXPECT_EQ(length, 4096);

  const std::vector<uint8_t> ab = {0xA, 0xB};
  ASSERT_TRUE(drive->Position(1000));
  ASSERT_TRUE(drive->Write(ab.data(), 2));
  ASSERT_TRUE(drive->Write(ab.data(), 2));  // moved on past the first write
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 1004), (std::vector<uint8_t>{10, 11, 10, 11}));

  std::vector<uint8_t> read(4);
  ASSERT_TRUE(drive->Position(4094));
  EXPECT_FALSE(drive->Read(read.data(), 4));  // past the end
  ASSERT_TRUE(drive->Read(read.data(), 2));   // still at 4094
  EXPECT_FALSE(drive->Position(4097));
  EXPECT_TRUE(drive->Position(4096));
}

}  // namespace
}  // namespace quillet::test
