// The fault-injecting opener fails exactly the call it is armed for, with
// the error given, and can alter a read or cut a write in half.
#include "drive/faulty_drive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk_image.h"
#include "drive/posix_drive.h"

namespace quillet::test {
namespace {

struct alignas(4096) Buffer {
  uint8_t bytes[2048];
};

// Runs every kind of call once (reads twice) and returns the kind of the
// first call that failed, or nullopt.
std::optional<DriveCall> FirstFailure(FaultyDriveOpener& opener, const std::string& path, std::string& errorText) {
  auto drive = opener.Open(path, OpenMode::Read);
  if (!drive) return DriveCall::OpenRead;
  drive = opener.Open(path, OpenMode::ReadWrite);
  if (!drive) return DriveCall::OpenReadWrite;
  DiskGeometry geometry;
  int64_t length = 0;
  Buffer b{};
  std::optional<DriveCall> failed;
  if (!drive->QueryGeometry(geometry))
    failed = DriveCall::Geometry;
  else if (!drive->QueryLength(length))
    failed = DriveCall::Length;
  else if (!drive->Position(512))
    failed = DriveCall::Position;
  else if (!drive->Read(b.bytes, 512) || !drive->Read(b.bytes, 512))
    failed = DriveCall::Read;
  else if (!drive->Write(b.bytes, 512))
    failed = DriveCall::Write;
  else if (!drive->Flush())
    failed = DriveCall::Flush;
  if (failed) errorText = drive->ErrorText();
  return failed;
}

TEST(FaultyDrive, FailsTheArmedCallOnlyWithItsError) {
  DiskImage img(1 << 20);
  PosixDriveOpener real;
  for (const DriveCall call : {DriveCall::OpenRead, DriveCall::OpenReadWrite, DriveCall::Geometry, DriveCall::Length,
                               DriveCall::Position, DriveCall::Read, DriveCall::Write, DriveCall::Flush}) {
    SCOPED_TRACE(int(call));
    FaultyDriveOpener opener(real);
    const int nth = call == DriveCall::Read ? 2 : 1;
    opener.Arm({call, nth, DriveFault::Kind::Fail, ENOSPC});
    std::string errorText;
    EXPECT_EQ(FirstFailure(opener, img.Path(), errorText), call);
    EXPECT_TRUE(opener.Fired());
    if (call != DriveCall::OpenRead && call != DriveCall::OpenReadWrite) {
      EXPECT_EQ(errorText, std::strerror(ENOSPC));
    }
  }
  FaultyDriveOpener unarmed(real);
  std::string errorText;
  EXPECT_EQ(FirstFailure(unarmed, img.Path(), errorText), std::nullopt);
  EXPECT_FALSE(unarmed.Fired());
}

TEST(FaultyDrive, AltersAReadAndCutsAWriteInHalf) {
  DiskImage img(1 << 20);
  img.FillPattern(0, 8, 7);
  const std::vector<uint8_t> before = img.Read(0, 2048);
  PosixDriveOpener real;
  FaultyDriveOpener opener(real);
  auto drive = opener.Open(img.Path(), OpenMode::ReadWrite);
  ASSERT_TRUE(drive);

  opener.Arm({DriveCall::Read, 1, DriveFault::Kind::Corrupt});
  Buffer b{};
  ASSERT_TRUE(drive->Read(b.bytes, 2048));
  std::vector<uint8_t> expected = before;
  expected[2047] ^= 0x01;
  EXPECT_EQ(std::vector<uint8_t>(b.bytes, b.bytes + 2048), expected);
  EXPECT_EQ(img.Read(0, 2048), before);  // the drive itself is untouched

  opener.Arm({DriveCall::Write, 1, DriveFault::Kind::Partial});
  std::memset(b.bytes, 0xAB, sizeof b.bytes);
  ASSERT_TRUE(drive->Position(0));
  EXPECT_FALSE(drive->Write(b.bytes, 2048));
  const std::vector<uint8_t> after = img.Read(0, 2048);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 1024), std::vector<uint8_t>(1024, 0xAB));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1024, after.end()),
            std::vector<uint8_t>(before.begin() + 1024, before.end()));
}

}  // namespace
}  // namespace quillet::test
