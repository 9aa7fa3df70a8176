// Sector 0 decides the format; an MBR drive is listed entry by entry, up
// to the first entry whose first LBA is 0.
#include "inspect/mbr_report.h"

#include <gtest/gtest.h>

#include <functional>

#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

// 1 MiB makes 2048 sectors of 512 bytes or 256 of 4096. The tables below name LBAs well beyond
// that, up to 12288 in kFourEntries, and the reports still list them: the ranges come from the
// entries, not from the drive's length.
constexpr uint64_t kImageBytes = 1 << 20;

// Each part is type, first LBA and sector count. A report line shows first LBA, last LBA (first +
// count - 1) and whole MB: {0x07, 2048, 20480} gives 2048,22527 and 20480 / 2048 = 10MB.
struct MbrCase {
  const char* label;
  uint32_t sectorSize;
  std::vector<MbrPartition> parts;
  const char* report;
};

// Rows the dialog shows end to end as well.
const MbrCase kFourEntries = {"four entries: non-protective 0xEE, unknown 0x42, 0x00 with a start, 0xEF",
                              512,
                              {{0xEE, 2, 1000}, {0x42, 4096, 2048}, {0x00, 8192, 4096}, {0xEF, 12288, 2047}},
                              "[MBR]\r\n"
                              "0:2,1001(0MB)=>GPT\r\n"
                              "1:4096,6143(1MB)=>unknown type\r\n"
                              "2:8192,12287(2MB)=>空のパーティション\r\n"
                              "3:12288,14334(0MB)=>EFIシステムパーティション(FAT12/FAT16/FAT32)\r\n"};
// The second entry's last LBA wraps at 32 bits: 2816 + 4294967295 - 1 is 2814 modulo 2^32. Its
// size does not wrap: 4294967295 / 256 rounds down to 16777215MB.
const MbrCase kFourKSectors = {
    "4096-byte sectors: MB from count / 256",
    4096,
    {{0x07, 256, 2560}, {0x05, 2816, 4294967295u}},
    "[MBR]\r\n0:256,2815(10MB)=>HPFS / NTFS / exFAT\r\n1:2816,2814(16777215MB)=>拡張DOS領域\r\n"};

// Works on a sector built in memory, without drive or dialog. What ends a listing is a first LBA
// of 0, not type 0x00: an entry of type 0x00 with a start still gets its line.
TEST(ListMbr, LinesFormatsAndEdgeEntries) {
  const MbrCase cases[] = {
      {"NTFS of 10 MB", 512, {{0x07, 2048, 20480}}, "[MBR]\r\n0:2048,22527(10MB)=>HPFS / NTFS / exFAT\r\n"},
      {"signature with an all-zero table", 512, {}, "[MBR]\r\n"},
      {"first LBA 0 ends the listing", 512, {{0x07, 0, 20480}, {0x83, 2048, 2048}}, "[MBR]\r\n"},
      {"first LBA 0 in entry 2: entry 3 is not listed",
       512,
       {{0x07, 2048, 2048}, {0x83, 4096, 2048}, {0x83, 0, 2048}, {0x0C, 8192, 2048}},
       "[MBR]\r\n0:2048,4095(1MB)=>HPFS / NTFS / exFAT\r\n1:4096,6143(1MB)=>ext2などのLinuxファイルシステム\r\n"},
      {"entry 0 empty: nothing is listed", 512, {{0x00, 0, 0}, {0x07, 2048, 2048}}, "[MBR]\r\n"},
      {"zero sectors: last is start - 1",
       512,
       {{0x83, 2048, 0}},
       "[MBR]\r\n0:2048,2047(0MB)=>ext2などのLinuxファイルシステム\r\n"},
      {"largest count: size not wrapped, last wraps at 32 bits",
       512,
       {{0x07, 2048, 4294967295u}},
       "[MBR]\r\n0:2048,2046(2097151MB)=>HPFS / NTFS / exFAT\r\n"},
      {"sizes round down to whole MB",
       512,
       {{0x07, 2048, 2047}, {0x07, 4096, 2048}, {0x07, 8192, 4095}},
       "[MBR]\r\n0:2048,4094(0MB)=>HPFS / NTFS / exFAT\r\n1:4096,6143(1MB)=>HPFS / NTFS / exFAT\r\n"
       "2:8192,12286(1MB)=>HPFS / NTFS / exFAT\r\n"},
      kFourEntries,
      {"types outside the table: 0xFF and 0x02",
       512,
       {{0xFF, 63, 2048}, {0x02, 4096, 2048}},
       "[MBR]\r\n0:63,2110(1MB)=>unknown type\r\n1:4096,6143(1MB)=>unknown type\r\n"},
      {"listing stops at the first empty entry",
       512,
       {{0x0C, 2048, 4096}, {0x00, 0, 0}, {0x83, 8192, 2048}},
       "[MBR]\r\n0:2048,6143(2MB)=>FAT32（LBA対応）\r\n"},
      kFourKSectors,
      {"4096-byte sectors: 255 sectors are 0 MB, 256 are 1 MB",
       4096,
       {{0x83, 256, 255}, {0x83, 512, 256}},
       "[MBR]\r\n0:256,510(0MB)=>ext2などのLinuxファイルシステム\r\n1:512,767(1MB)=>"
       "ext2などのLinuxファイルシステム\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The sector size also sets the MB divisor: 2048 sectors per MB at 512 bytes, 256 at 4096.
    EXPECT_EQ(ListMbr(MbrSector(c.parts, c.sectorSize).data(), c.sectorSize), c.report);
  }
}

// The dialog lists an MBR drive with the drive's own sector size; the lines
// themselves are ListMbr's, above.
TEST(MbrReport, TheDialogListsTheDriveWithItsSectorSize) {
  // One case per sector size: were 512 assumed for the second, its 2560 sectors would show as 1MB
  // instead of 10MB.
  const MbrCase cases[] = {
      kFourEntries,
      kFourKSectors,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(kImageBytes, c.sectorSize);
    img.WriteMbr(c.parts);
    // The dialog is told the sector size separately from the image, so both must get the same
    // value.
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    EXPECT_TRUE(d.ui.messages.empty());
    EXPECT_EQ(d.report(), c.report);
    EXPECT_EQ(d.state().statusText, c.report);
    EXPECT_EQ(d.sectorCount(), std::to_string(kImageBytes / c.sectorSize));
    EXPECT_FALSE(d.tidyEnabled());
  }
}

// Just one of report and message is set in a case; a null message selects the success checks.
struct Sector0Case {
  const char* label;
  uint32_t sectorSize;
  std::function<void(DiskImage&)> prepare;
  const char* report;   // on success
  const char* message;  // the load's error, or nullptr
};

TEST(Sector0, DecidesBetweenNoTableMbrAndGpt) {
  const auto setByte = [](uint64_t offset, uint8_t value) {
    // Captures by value, as prepare runs long after setByte's parameters are gone.
    return [=](DiskImage& img) { img.Write(offset, {value}); };
  };
  const Sector0Case cases[] = {
      {"all zero", 512, [](DiskImage&) {}, "[None]\r\n", nullptr},
      {"all zero, 4096-byte sectors", 4096, [](DiskImage&) {}, "[None]\r\n", nullptr},
      {"no signature, one byte set", 512, setByte(100, 1), nullptr, text::kSector0Invalid},
      {"no signature, a byte set beyond 511 of a 4096-byte sector", 4096, setByte(3000, 0x80), nullptr,
       text::kSector0Invalid},
      {"signature bytes swapped", 512,
       [](DiskImage& img) {
         img.Write(510, {0xAA, 0x55});
       },
       nullptr, text::kSector0Invalid},
      {"a byte of sector 1 does not count", 512, setByte(512, 1), "[None]\r\n", nullptr},
      {"protective MBR with a nonzero byte in entry 3 is an MBR", 512,
       [](DiskImage& img) {
         // Entry 3 starts at 446 + 3 * 16 = 494, so byte 500 lies inside it but before its first
         // LBA at 502. That LBA stays 0, and only entry 0 is listed.
         img.WriteGpt({{kEsp, 34, 2000, "EFI"}});
         img.Write(500, {1});
       },
       "[MBR]\r\n0:1,2047(0MB)=>GPT\r\n", nullptr},
      {"protective entry from LBA 2 is an MBR", 512,
       [](DiskImage& img) {
         img.WriteGpt({{kEsp, 34, 2000, "EFI"}});
         // Byte 454 is the low byte of entry 0's first LBA. The count stays 2047, so the last LBA
         // moves to 2 + 2047 - 1 = 2048.
         img.Write(454, {2});
       },
       "[MBR]\r\n0:2,2048(0MB)=>GPT\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(kImageBytes, c.sectorSize);
    c.prepare(img);
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    if (c.message) {
      // Must be an ASSERT: the next lines index messages[0].
      ASSERT_EQ(d.ui.messages.size(), 1u);
      EXPECT_EQ(d.ui.messages[0].text, c.message);
      EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
      EXPECT_EQ(d.report(), "");
      // A rejected sector 0 still leaves the drive's size known.
      EXPECT_EQ(d.state().SizeKnown(), true);
    } else {
      EXPECT_TRUE(d.ui.messages.empty());
      EXPECT_EQ(d.report(), c.report);
    }
    EXPECT_FALSE(d.tidyEnabled());
  }
}

}  // namespace
}  // namespace quillet::test
