// A protective MBR leads to the GPT: validated, then listed by the Windows
// types or, when a slot has another type, by the general table.
#include <gtest/gtest.h>

#include <functional>

#include "common/byte_order.h"
#include "disk_image.h"
#include "gpt/type_guids.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

// The listings below show which types count as Windows types: LDM data keeps the [GPT] listing,
// while ZFS and Linux swap are named only by the general table.
const Guid kZfs = type_guid::kAppleZfs;
const Guid kLinuxSwap = type_guid::kLinuxSwap;
const Guid kLdmData = type_guid::kLdmData;

// The optional fifth value of a partition is its slot: 5 and 127 come out as "5:" and "127:", and
// the empty slots between used ones print no line.
struct GptCase {
  const char* label;
  uint32_t sectorSize;
  std::vector<GptPartition> parts;
  // Compared whole, CRLFs included. Sizes count both end sectors and round down: 2048,4095 is 2048
  // sectors of 512 bytes, so 1MB, but 2048,4094 is one sector short and gives 0MB. The reversed
  // extent 4096,2047 counts as -2048 sectors, or -1MB, which prints as the unsigned 32-bit
  // 4294967295.
  const char* report;
  // An ESP, MSR or OEM partition does not settle this alone: the fallback listing has an ESP and
  // an OEM partition, yet no tidy is offered.
  bool tidyOffered;
};

TEST(GptReport, ListingsAndTheTidyOffer) {
  // 26 letters and 10 digits fill the 36-unit name field, leaving no room for a terminator. Slot 1
  // follows directly and is in use, so a name read past its field would show up in the report.
  const std::string name36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const GptCase cases[] = {
      {"Windows layout on 4096-byte sectors",
       4096,
       {{kEsp, 256, 2815, "EFI system partition"},
        {kMsr, 2816, 3839, "Microsoft reserved partition"},
        {kBasicData, 3840, 10239, "Basic data partition"},
        {kOem, 10240, 10495, "回復"}},
       "[GPT]\r\n"
       "0:EFIシステムパーティション 256,2815(10MB)=>EFI system partition\r\n"
       "1:Windows 予約されたパーティション 2816,3839(4MB)=>Microsoft reserved partition\r\n"
       "2:Windows データパーティション 3840,10239(25MB)=>Basic data partition\r\n"
       "3:Windows OEMパーティション 10240,10495(1MB)=>回復\r\n",
       true},
      {"only a data partition: nothing to move",
       512,
       {{kBasicData, 2048, 4095, "data"}},
       "[GPT]\r\n0:Windows データパーティション 2048,4095(1MB)=>data\r\n",
       false},
      {"an OEM partition alone is movable; LDM data is a Windows type",
       512,
       {{kLdmData, 2048, 4095, ""}, {kOem, 4096, 6143, "oem"}},
       "[GPT]\r\n0:Windows LDMデータ・パーティション 2048,4095(1MB)=>\r\n"
       "1:Windows OEMパーティション 4096,6143(1MB)=>oem\r\n",
       true},
      {"a type outside the Windows types: fallback listing without the [GPT] line",
       512,
       {{kEsp, 2048, 4095, "esp"},
        {kBasicData, 4096, 8191, "data"},
        {kOem, 8192, 10239, "oem"},
        {kZfs, 10240, 12287, "zfs"},
        {kLinuxFs, 12288, 14335, "root"},
        {kLinuxSwap, 14336, 16383, "swap"}},
       "0:None EFIシステムパーティション 2048,4095(1MB)=>esp\r\n"
       "1:Windows データパーティション 4096,8191(2MB)=>data\r\n"
       "2:Windows OEMパーティション 8192,10239(1MB)=>oem\r\n"
       "3:macOS ZFS 10240,12287(1MB)=>zfs\r\n"
       "4:<unknown partiton>\r\n"
       "5:Linux スワップパーティション 14336,16383(1MB)=>swap\r\n",
       false},
      {"slot gaps, a name of all 36 units followed by a used slot",
       512,
       {{kEsp, 2048, 4094, name36, 0},
        {kMsr, 4095, 6142, "msr", 1},
        {kBasicData, 8192, 10239, "データ", 5},
        {kOem, 10240, 12287, "末尾", 127}},
       "[GPT]\r\n"
       "0:EFIシステムパーティション 2048,4094(0MB)=>ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n"
       "1:Windows 予約されたパーティション 4095,6142(1MB)=>msr\r\n"
       "5:Windows データパーティション 8192,10239(1MB)=>データ\r\n"
       "127:Windows OEMパーティション 10240,12287(1MB)=>末尾\r\n",
       true},
      {"extents beyond the drive and reversed are listed as read, the tidy is not offered",
       512,
       {{kEsp, 2048, 0xFFFFFFFFFFFFFFFEull, "huge"}, {kOem, 4096, 2047, "reversed"}},
       "[GPT]\r\n"
       "0:EFIシステムパーティション 2048,18446744073709551614(4294967294MB)=>huge\r\n"
       "1:Windows OEMパーティション 4096,2047(4294967295MB)=>reversed\r\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(64ull << 20, c.sectorSize);
    img.WriteGpt(c.parts);
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    // Unknown types and impossible extents must not raise a message either; they only change the
    // listing and the offer.
    EXPECT_TRUE(d.ui.messages.empty());
    EXPECT_EQ(d.report(), c.report);
    // The control and the state behind it are checked separately, so that they cannot drift apart.
    EXPECT_EQ(d.tidyEnabled(), c.tidyOffered);
    EXPECT_EQ(d.state().tidyOffered, c.tidyOffered);
  }
}

// GPT fields are little-endian: 65 becomes 0x41 followed by seven zero bytes.
std::vector<uint8_t> Le64(uint64_t v) {
  std::vector<uint8_t> bytes(8);
  StoreLe64(bytes.data(), v);
  return bytes;
}

// Tables whose rewrite would land outside the GPT areas the header names are
// still shown, but the tidy is not offered for them.
TEST(GptReport, TidyIsNotOfferedWhenTheHeaderOrAPartitionIsOutOfPlace) {
  struct Case {
    const char* label;
    uint32_t sectorSize;
    std::function<void(DiskImage&)> spoil;  // rewrites the primary header or the entries
    bool tidyOffered;
  };
  // `offset` counts bytes within the header, which starts one sector into the image. The value is
  // a function because the last LBA depends on the image. The inner lambda captures by copy, since
  // it runs after these parameters are gone.
  const auto headerField = [](int offset, std::function<uint64_t(const DiskImage&)> value) {
    return [=](DiskImage& img) {
      img.Write(img.SectorSize() + uint64_t(offset), Le64(value(img)));
      // With the CRCs made good again, the table still loads and the field's value alone decides
      // the offer.
      img.FixPrimaryCrcs();
    };
  };
  // The array takes 32 sectors of 512 bytes or 4 of 4096, so a copy at LBA 40 overlaps neither the
  // old array at LBA 2 nor the ESP at 1 MiB.
  const auto arrayAt = [](uint64_t lba) {
    return [=](DiskImage& img) {
      // The CRCs are made while LBA 2 still holds the same array.
      img.Write(lba * img.SectorSize(), img.Read(2ull * img.SectorSize(), 16384));
      img.Write(img.SectorSize() + 72, Le64(lba));
      img.FixPrimaryCrcs();
      // Zeroed so that a reader which ignores PartitionEntryLBA finds no partitions and fails the
      // report check.
      img.Write(2ull * img.SectorSize(), std::vector<uint8_t>(16384, 0));
    };
  };
  // Replaces the whole table. The ESP stays in slot 0, as the report check needs, and `end` is
  // inclusive.
  const auto partition = [](uint64_t start, std::function<uint64_t(const DiskImage&)> end) {
    return [=](DiskImage& img) {
      img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}, {kOem, start, end(img), "oem"}});
    };
  };
  // With 512-byte sectors the primary array fills LBA 2 to 33 and the backup array LastLba-32 to
  // LastLba-1. So a start at 33 or an end at LastLba-32 overlaps by one sector, while an end at
  // LastLba-33 just fits. An AlternateLBA of 65 would start the backup array at 65-32=33, on the
  // primary array's last sector. With 4096-byte sectors the backup array starts at LastLba-4.
  const Case cases[] = {
      {"sound table", 512, [](DiskImage&) {}, true},
      {"sound table, 4096-byte sectors", 4096, [](DiskImage&) {}, true},
      {"AlternateLBA beyond the last LBA", 512, headerField(32, [](const DiskImage& i) { return i.LastLba() + 1; }),
       false},
      {"AlternateLBA beyond the last LBA, 4096-byte sectors", 4096,
       headerField(32, [](const DiskImage& i) { return i.LastLba() + 1; }), false},
      {"AlternateLBA too low for the backup array", 512, headerField(32, [](const DiskImage&) { return 65; }), false},
      // A valid table whose array stands elsewhere (sgdisk -j 40) is shown;
      // the plan keeps the primary array behind the header.
      {"array at LBA 40", 512, arrayAt(40), false},
      {"array at LBA 40, 4096-byte sectors", 4096, arrayAt(40), false},
      {"header bytes behind those the rewrite keeps", 512,
       [](DiskImage& img) {
         // HeaderSize becomes 200, so byte 190 counts as part of the header and the CRC has to
         // cover 200 bytes as well.
         img.Write(img.SectorSize() + 12, {200, 0, 0, 0});
         img.Write(img.SectorSize() + 190, {0x5a});
         img.FixPrimaryCrcs(200);
       },
       false},
      {"a partition reaching into the primary array", 512, partition(33, [](const DiskImage& i) { return i.MiB(3); }),
       false},
      {"a partition reaching into the backup array", 512,
       partition(4096, [](const DiskImage& i) { return i.LastLba() - 32; }), false},
      {"a partition ending right before the backup array", 512,
       partition(4096, [](const DiskImage& i) { return i.LastLba() - 33; }), true},
      {"a partition reaching into the backup array, 4096-byte sectors", 4096,
       partition(1024, [](const DiskImage& i) { return i.LastLba() - 4; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(64ull << 20, c.sectorSize);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}, {kBasicData, img.MiB(2), img.MiB(10) - 1, "data"}});
    c.spoil(img);
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    EXPECT_TRUE(d.ui.messages.empty());
    // rfind from position 0 is a starts-with test; the extents after this prefix differ between
    // sector sizes.
    EXPECT_EQ(d.report().rfind("[GPT]\r\n0:EFIシステムパーティション ", 0), 0u) << d.report();
    EXPECT_EQ(d.tidyEnabled(), c.tidyOffered);
    // The drive's size is known in every case, so a missing offer is not down to an unknown size.
    EXPECT_EQ(d.state().SizeKnown(), true);
  }
}

// Sector 0 is read where a new handle stands, the header from LBA 1 and the
// array where PartitionEntryLBA says; the copies in the record hold whole
// sectors and the header's CRC field is left zero.
TEST(GptReport, ReadsSector0TheHeaderAndTheArrayWhereItSays) {
  for (const uint32_t ss : {512u, 4096u}) {
    SCOPED_TRACE(ss);
    DiskImage img(16ull << 20, ss);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}});
    // The array moves to LBA 99 and LBA 2 is wiped below, so the entries can only come from where
    // the header points.
    img.Write(99ull * ss, img.Read(2ull * ss, 16384));
    img.Write(ss + 72, Le64(99));
    img.FixPrimaryCrcs();
    img.Write(2ull * ss, std::vector<uint8_t>(16384, 0));
    TestDialog d({img.Path()}, ss);
    d.core.OnInitDialog();
    ASSERT_TRUE(d.ui.messages.empty()) << d.ui.messages[0].text;

    // The load's reads; those of the backup GPT's check at its AlternateLBA follow.
    const std::vector<DriveCallRecord>& reads = d.faulty.Log();
    // Guards the indexing of the first five records and requires at least one later call for the
    // backup.
    ASSERT_GT(reads.size(), 5u);
    // The backup array ends where its header at the last LBA begins, so its 16384 bytes start that
    // far before the header.
    for (size_t i = 5; i < reads.size(); ++i) EXPECT_GE(reads[i].offset, img.LastLba() * ss - 16384) << i;
    EXPECT_EQ(reads[0].call, DriveCall::Read);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[0].bytes, ss);
    EXPECT_EQ(reads[1].call, DriveCall::Position);
    EXPECT_EQ(reads[1].offset, ss);
    EXPECT_EQ(reads[2].offset, ss);
    EXPECT_EQ(reads[2].bytes, ss);
    EXPECT_EQ(reads[3].call, DriveCall::Position);
    EXPECT_EQ(reads[3].offset, 99u * ss);
    EXPECT_EQ(reads[4].call, DriveCall::Read);
    EXPECT_EQ(reads[4].offset, 99u * ss);
    EXPECT_EQ(reads[4].bytes, 16384u);

    const auto& s = d.state();
    // Both chunk sizes are 2 MiB and both alignments 1 MiB, expressed in sectors. The mask clears
    // the bits below the alignment: with 512-byte sectors, LBA 5000 is rounded down to 4096.
    EXPECT_EQ(s.copyChunkSectors, ss == 512 ? 4096u : 512u);
    EXPECT_EQ(s.alignSectors, ss == 512 ? 2048u : 256u);
    EXPECT_EQ(s.alignMask, ss == 512 ? 0xFFFFFFFFFFFFF800ull : 0xFFFFFFFFFFFFFF00ull);
    EXPECT_EQ(std::vector<uint8_t>(s.mbrSector.begin(), s.mbrSector.begin() + ss), img.ReadSectors(0, 1));
    std::vector<uint8_t> header = img.ReadSectors(1, 1);
    // The expected header gets the same zeroed CRC field as the record; all its other bytes must
    // match the disk.
    StoreLe32(&header[16], 0);
    EXPECT_EQ(std::vector<uint8_t>(s.gptHeader.begin(), s.gptHeader.begin() + ss), header);
    EXPECT_EQ(std::vector<uint8_t>(s.gptEntries.begin(), s.gptEntries.end()), img.Read(99ull * ss, 16384));
  }
}

}  // namespace
}  // namespace quillet::test
