// Every way a load can fail: one message box, and what the failed load
// leaves behind on the dialog and in the record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "disk_image.h"
#include "open_files.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "ui/drive_view.h"

namespace quillet::test {
namespace {

// Rewrites fields of the primary header; the header CRC is made right again.
void PatchHeader(DiskImage& img, int offset, uint32_t value, uint32_t crcBytes = 92) {
  std::vector<uint8_t> header = img.ReadSectors(1, 1);
  StoreLe32(&header[size_t(offset)], value);
  SetHeaderCrc(header, crcBytes);
  img.Write(img.SectorSize(), header);
}

struct FailureCase {
  const char* label;
  uint32_t sectorSize;
  std::function<void(TestDialog&, DiskImage&)> arrange;
  const char* message;  // nullptr: the load succeeds
  bool pastGeometry;    // the sector count is shown and the size is known
};

TEST(LoadFailure, EachFailureHasItsMessageAndLeavesAClearedReport) {
  const auto fault = [](DriveCall call, int nth, DriveFault::Kind kind = DriveFault::Kind::Fail) {
    return [=](TestDialog& d, DiskImage&) { d.faulty.Arm({call, nth, kind}); };
  };
  const auto sectorSize = [](uint32_t bytes) {
    return [=](TestDialog& d, DiskImage&) { d.faulty.OverrideSectorSize(bytes); };
  };
  const auto truncateTo = [](uint64_t sectors) {
    return [=](TestDialog&, DiskImage& img) {
      ASSERT_EQ(::truncate(img.Path().c_str(), off_t(sectors * img.SectorSize())), 0);
    };
  };
  const auto header = [](int offset, uint32_t value) {
    return [=](TestDialog&, DiskImage& img) { PatchHeader(img, offset, value); };
  };
  const FailureCase cases[] = {
      {"open", 512, fault(DriveCall::OpenRead, 1), text::kOpenDriveFailed, false},
      {"geometry", 512, fault(DriveCall::Geometry, 1), text::kDriveInfoFailed, false},
      {"length", 4096, fault(DriveCall::Length, 1), text::kDriveInfoFailed, false},
      {"sector size 8192", 512, sectorSize(8192), text::kUnsupportedSectorSize, false},
      {"sector size 0", 512, sectorSize(0), text::kUnsupportedSectorSize, false},
      {"sector size 256", 512, sectorSize(256), text::kUnsupportedSectorSize, false},
      {"sector size 1000", 512, sectorSize(1000), text::kUnsupportedSectorSize, false},
      {"sector size 3072", 512, sectorSize(3072), text::kUnsupportedSectorSize, false},
      {"reading sector 0", 512, fault(DriveCall::Read, 1), text::kReadSector0Failed, true},
      {"drive shorter than a sector", 512, truncateTo(0), text::kReadSector0Failed, true},
      {"positioning at LBA 1", 512, fault(DriveCall::Position, 1), text::kSeekReadFailed, true},
      {"reading the header", 4096, fault(DriveCall::Read, 2), text::kReadGptFailed, true},
      {"drive ends behind sector 0", 512, truncateTo(1), text::kReadGptFailed, true},
      {"reading the array", 512, fault(DriveCall::Read, 3), text::kReadGptEntriesFailed, true},
      // The header names an array the drive does not hold.
      {"drive ends inside the array", 4096, truncateTo(5), text::kUnsupportedPartition, true},
      {"array beyond the drive", 512, header(72, 0xFFFFFFF0), text::kUnsupportedPartition, true},
      {"MyLBA is not 1", 512, header(24, 2), text::kUnknownPartition, true},
      {"signature", 512, [](TestDialog&, DiskImage& img) { img.Write(img.SectorSize() + 7, {'S'}); },
       text::kUnknownPartition, true},
      {"header CRC computed over the field", 512,
       [](TestDialog&, DiskImage& img) {
         std::vector<uint8_t> h = img.ReadSectors(1, 1);
         StoreLe32(&h[16], Crc32(h.data(), 92));
         img.Write(img.SectorSize(), h);
       },
       text::kGptCrcInvalid, true},
      {"HeaderSize 91", 512, [](TestDialog&, DiskImage& img) { PatchHeader(img, 12, 91, 91); }, text::kGptCrcInvalid,
       true},
      {"HeaderSize one past the sector", 512, header(12, 513), text::kGptCrcInvalid, true},
      {"HeaderSize one past a 4096-byte sector", 4096, header(12, 4097), text::kGptCrcInvalid, true},
      {"HeaderSize huge", 512, header(12, 0xFFFFFFFF), text::kGptCrcInvalid, true},
      {"HeaderSize of the whole sector is sound", 4096,
       [](TestDialog&, DiskImage& img) { PatchHeader(img, 12, 4096, 4096); }, nullptr, true},
      {"256 entries", 512, header(80, 256), text::kUnsupportedPartition, true},
      {"entries of 256 bytes", 4096, header(84, 256), text::kUnsupportedPartition, true},
      {"a byte of the array changed", 512, [](TestDialog&, DiskImage& img) { img.Write(2 * 512 + 200, {0x5A}); },
       text::kGptEntriesCrcInvalid, true},
      {"array read back altered", 4096, fault(DriveCall::Read, 3, DriveFault::Kind::Corrupt),
       text::kGptEntriesCrcInvalid, true},
      {"array at LBA 40 while the header says 2", 512,
       [](TestDialog&, DiskImage& img) {
         img.Write(40 * 512, img.Read(2 * 512, 16384));
         img.Write(2 * 512, std::vector<uint8_t>(16384, 0));
       },
       text::kGptEntriesCrcInvalid, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(16ull << 20, c.sectorSize);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}, {kBasicData, img.MiB(2), img.MiB(10) - 1, "data"}});
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();  // a sound load first: the failed one must clear it
    ASSERT_TRUE(d.tidyEnabled());
    const std::string count = std::to_string(img.TotalSectors());
    c.arrange(d, img);
    d.ui.Clear();
    const int lengthQueries = d.faulty.Count(DriveCall::Length);
    const size_t openFiles = OpenFileCount();
    ShowDrive(d.ctx());
    EXPECT_EQ(OpenFileCount(), openFiles);  // the drive is closed on every path

    if (!c.message) {
      EXPECT_TRUE(d.ui.messages.empty());
      EXPECT_TRUE(d.tidyEnabled());
      continue;
    }
    // The backup at the end is untouched in every case: a primary that fails
    // its checks (not one that could not be read) is offered its rebuild.
    // A drive too short for a backup GPT holds none to rebuild from.
    const bool rebuildOffered = d.state().totalSectors > 66 &&
                                (c.message == text::kUnknownPartition || c.message == text::kGptCrcInvalid ||
                                 c.message == text::kUnsupportedPartition || c.message == text::kGptEntriesCrcInvalid);
    // A failed call on the drive (its open, a query, a positioning or a read;
    // past the end of a short image as well) gives the system's reason on a
    // line of its own.
    const std::string message = c.message;
    const bool callFailed = message == text::kOpenDriveFailed || message == text::kDriveInfoFailed ||
                            message == text::kReadSector0Failed || message == text::kSeekReadFailed ||
                            message == text::kReadGptFailed || message == text::kReadGptEntriesFailed;
    const std::string reason = callFailed ? std::string("\n") + std::strerror(EIO) : "";
    ASSERT_EQ(d.ui.messages.size(), 1u);
    EXPECT_EQ(d.ui.messages[0].text,
              std::string(c.message) + reason +
                  (rebuildOffered ? std::string("\n") + text::kPrimaryBrokenBackupValidTidy : ""));
    EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
    EXPECT_EQ(d.ui.messages[0].buttons, MessageButtons::Ok);
    // A primary the backup rebuilds shows the backup's partitions, which are
    // the ones written: the drive as it will read.
    const auto lba = [&img](uint64_t mib) { return std::to_string(img.MiB(mib)); };
    const std::string written = "[GPT]\r\n0:EFIシステムパーティション " + lba(1) + "," +
                                std::to_string(img.MiB(2) - 1) + "(1MB)=>esp\r\n1:Windows データパーティション " +
                                lba(2) + "," + std::to_string(img.MiB(10) - 1) + "(8MB)=>data\r\n";
    EXPECT_EQ(d.report(), rebuildOffered ? written : "");
    EXPECT_EQ(d.state().statusText, "");
    EXPECT_EQ(d.tidyEnabled(), rebuildOffered);
    EXPECT_FALSE(d.state().tidyOffered);
    EXPECT_EQ(d.state().SizeKnown(), c.pastGeometry);
    if (c.pastGeometry) {
      EXPECT_EQ(d.sectorCount(), std::to_string(uint64_t(d.state().diskLength) / c.sectorSize));
    } else {
      EXPECT_EQ(d.sectorCount(), "");
    }
    if (c.message == text::kUnsupportedSectorSize) {
      EXPECT_EQ(d.faulty.Count(DriveCall::Length), lengthQueries);  // the length is not asked for
    }
  }
}

}  // namespace
}  // namespace quillet::test
