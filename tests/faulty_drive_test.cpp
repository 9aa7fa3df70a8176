// The fault-injecting opener fails exactly the call it is armed for, with
// the error given, and can alter a read or cut a write in half.
#include "testing/faulty_drive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk_image.h"
#include "drive/posix_drive.h"

namespace quillet::test {
namespace {

// The alignment rounds the type's own size up to 4096 bytes although the array holds 2048, so
// lengths must come from sizeof b.bytes and not from the struct.
struct alignas(4096) Buffer {
  uint8_t bytes[2048];
};

// Runs every kind of call once (reads twice) and returns the kind of the
// first call that failed, or nullopt.
std::optional<DriveCall> FirstFailure(FaultyDriveOpener& opener, const std::string& path, std::string& errorText) {
  // A refused open returns at once and leaves errorText as the caller passed it, since there is no
  // drive object to ask for a reason.
  auto drive = opener.Open(path, OpenMode::Read);
  if (!drive) return DriveCall::OpenRead;
  drive = opener.Open(path, OpenMode::ReadWrite);
  if (!drive) return DriveCall::OpenReadWrite;
  DiskGeometry geometry;
  int64_t length = 0;
  Buffer b{};
  std::optional<DriveCall> failed;
  // The chain stops at the first false result, so the error text fetched below belongs to that
  // call. Reads and writes move the position on: from 512 the two reads cover sectors 1 and 2, and
  // the write lands in sector 3.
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
    // Arming the second read shows that calls are counted: the first read must pass before the
    // next one fails.
    const int nth = call == DriveCall::Read ? 2 : 1;
    opener.Arm({call, nth, DriveFault::Kind::Fail, ENOSPC});
    std::string errorText;
    EXPECT_EQ(FirstFailure(opener, img.Path(), errorText), call);
    EXPECT_TRUE(opener.Fired());
    if (call != DriveCall::OpenRead && call != DriveCall::OpenReadWrite) {
      EXPECT_EQ(errorText, std::strerror(ENOSPC));
    }
  }
  // The control run: with nothing armed the same calls succeed on the image, so the failures above
  // come from the injected fault.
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

  // A corrupted read still reports success. The change is the lowest bit of the last byte
  // returned, here byte 2047 of 2048.
  opener.Arm({DriveCall::Read, 1, DriveFault::Kind::Corrupt});
  Buffer b{};
  ASSERT_TRUE(drive->Read(b.bytes, 2048));
  std::vector<uint8_t> expected = before;
  expected[2047] ^= 0x01;
  EXPECT_EQ(std::vector<uint8_t>(b.bytes, b.bytes + 2048), expected);
  EXPECT_EQ(img.Read(0, 2048), before);  // the drive itself is untouched

  opener.Arm({DriveCall::Write, 1, DriveFault::Kind::Partial});
  std::memset(b.bytes, 0xAB, sizeof b.bytes);
  // The read above left the position at 2048, so without this the write would miss the bytes
  // compared below.
  ASSERT_TRUE(drive->Position(0));
  // The call reports failure, yet the first 1024 of its 2048 bytes have reached the image and the
  // rest keep their old contents.
  EXPECT_FALSE(drive->Write(b.bytes, 2048));
  const std::vector<uint8_t> after = img.Read(0, 2048);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 1024), std::vector<uint8_t>(1024, 0xAB));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1024, after.end()),
            std::vector<uint8_t>(before.begin() + 1024, before.end()));
}

// A fixed run of calls on sectors 0 to 3, stopping at the first failure;
// the log index of each call:
//   0 position 0      1 read sector 0    2 position 512   3 read sectors 1-2
//   4 write sector 3  5 flush            6 position 1024  7 read sector 2
//   8 flush
void RunScript(FaultyDriveOpener& opener, const std::string& path) {
  auto drive = opener.Open(path, OpenMode::ReadWrite);
  ASSERT_TRUE(drive);
  Buffer b{};
  // The lambda lets a failing step end the sequence with a plain return. Opening is not among the
  // logged calls, so index 0 is the first Position.
  [&] {
    if (!drive->Position(0) || !drive->Read(b.bytes, 512)) return;
    if (!drive->Position(512) || !drive->Read(b.bytes, 1024)) return;
    if (!drive->Write(b.bytes, 512) || !drive->Flush()) return;
    if (!drive->Position(1024) || !drive->Read(b.bytes, 512)) return;
    drive->Flush();
  }();
}

struct AreaCase {
  const char* name;
  DriveFault fault;
  std::optional<size_t> hit;  // index in the log of the call that fails; nullopt: none does
};

using C = DriveCall;
// Both bounds are sector numbers and the last one is included, so (2, 2) is one whole sector.
const DriveArea kSector0 = DriveArea::Sectors(0, 0), kSector2 = DriveArea::Sectors(2, 2),
                kSector3 = DriveArea::Sectors(3, 3), kSector5 = DriveArea::Sectors(5, 5);

// A call matches when its range overlaps the area: the 1024-byte read at 512 spans sectors 1 and
// 2, so it is the first read of sector 2, at index 3. A flush matches through the writes it makes
// durable, and sector 0 is never written, so its case has no hit. After() ignores matches before
// the named call: the read at index 3 precedes the write at 4, which leaves index 7.
const AreaCase kAreaCases[] = {
    {"FirstReadOfSector2", DriveFault::On(C::Read, kSector2), 3},
    {"SecondReadOfSector2", DriveFault::On(C::Read, kSector2, 2), 7},
    {"ReadOfSector0", DriveFault::On(C::Read, kSector0), 1},
    {"PositioningIntoSector2", DriveFault::On(C::Position, kSector2), 6},
    {"WriteIntoSector3", DriveFault::On(C::Write, kSector3), 4},
    {"FlushOfTheWriteIntoSector3", DriveFault::On(C::Flush, kSector3), 5},
    {"NoFlushMakesSector0Durable", DriveFault::On(C::Flush, kSector0), std::nullopt},
    {"ReadOfSector2AfterTheWrite", DriveFault::On(C::Read, kSector2).After(C::Write, kSector3), 7},
    {"PositioningAfterTheFlush", DriveFault::On(C::Position, DriveArea{0, 4096}).After(C::Flush, kSector3), 6},
    {"NothingTouchesSector5", DriveFault::On(C::Read, kSector5), std::nullopt},
    {"ByCallNumberTheSecondRead", {C::Read, 2}, 3},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AreaCase; without it, failures would print the parameter as raw bytes.
void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.name; }

class FaultyDriveAreas : public ::testing::TestWithParam<AreaCase> {};

TEST_P(FaultyDriveAreas, FailsTheCallThatTouchesTheArea) {
  DiskImage img(1 << 20);
  PosixDriveOpener real;
  FaultyDriveOpener opener(real);
  // Arming comes before the script opens the drive, and each case has its own opener, so call
  // counts and log indices start from zero.
  opener.Arm(GetParam().fault);
  RunScript(opener, img.Path());
  // The failing call is logged too: a hit at index 3 leaves 4 entries, while a run without a hit
  // leaves all 9.
  EXPECT_EQ(opener.HitInLog(), GetParam().hit);
  EXPECT_EQ(opener.Fired(), GetParam().hit.has_value());
  // The run stops at the failing call.
  EXPECT_EQ(opener.Log().size(), GetParam().hit ? *GetParam().hit + 1 : 9u);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Script, FaultyDriveAreas, ::testing::ValuesIn(kAreaCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
