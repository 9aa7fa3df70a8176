/*
 * Pins small helpers to fixed values: a checksum, GUID parsing, partition type lookups, UTF-16
 * names and the naming and ordering of drives. The tests share no state, so each can run alone.
 * GuidFromText turns readable GUIDs into the stored bytes that the type lookups are then given.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/crc32.h"
#include "common/guid.h"
#include "common/text.h"
#include "drive/drive_map.h"
#include "guid_text.h"
#include "inspect/type_tables.h"
#include "testing/utf16_text.h"

namespace quillet {
namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

TEST(Guid, EspIsStoredInUefiByteOrder) {
  const Guid esp = GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  // The first three fields are stored low byte first, so C12A7328 becomes 28 73 2A C1; the last
  // eight bytes keep their written order.
  const uint8_t expected[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
  EXPECT_EQ(std::memcmp(esp.data(), expected, 16), 0);
  EXPECT_EQ(test::GuidToText(esp), "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
}

TEST(TypeTables, SizesAndFirstMatchWins) {
  EXPECT_EQ(MbrTypeNames().size(), 38u);
  EXPECT_EQ(GptWindowsTypes().size(), 6u);
  EXPECT_EQ(GptKnownTypes().size(), 40u);
  EXPECT_STREQ(LookupMbrTypeName(0xEE), "GPT");
  EXPECT_STREQ(LookupMbrTypeName(0xEF), "EFIシステムパーティション(FAT12/FAT16/FAT32)");
  EXPECT_STREQ(LookupMbrTypeName(0x00), "空のパーティション");
  EXPECT_EQ(LookupMbrTypeName(0x42), nullptr);
  const Guid data = GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  // The result is a zero-based row of the table passed in: the same GUID is 3 here and 4 in the
  // other table.
  EXPECT_EQ(LookupGptType(GptWindowsTypes(), data.data()), 3);
  EXPECT_EQ(LookupGptType(GptKnownTypes(), data.data()), 4);  // never row 10, "Linux データパーティション"
  const Guid zfs = GuidFromText("6A898CC3-1DD2-11B2-99A6-080020736631");
  EXPECT_STREQ(GptKnownTypes()[size_t(*LookupGptType(GptKnownTypes(), zfs.data()))].name, "macOS ZFS");
  const Guid esp = GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  EXPECT_STREQ(GptKnownTypes()[size_t(*LookupGptType(GptKnownTypes(), esp.data()))].name,
               "None EFIシステムパーティション");
}

TEST(Text, Utf16NamesStopAtZeroAndMendLoneSurrogates) {
  // The length counts 16-bit units, not bytes: 4 for these 8 bytes.
  const uint8_t name[] = {'A', 0, 0x73, 0x30, 0, 0, 'B', 0};  // "Aび", then a zero unit
  EXPECT_EQ(Utf16LeToUtf8(name, 4), "Aび");
  const uint8_t lone[] = {0x00, 0xD8, 'x', 0};
  EXPECT_EQ(Utf16LeToUtf8(lone, 2), "\xEF\xBF\xBDx");
  // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE};  // U+1F600
  EXPECT_EQ(Utf16LeToUtf8(pair, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(test::Utf8ToUtf16("Aび\xF0\x9F\x98\x80"), std::u16string(u"Aび\U0001F600"));
}

TEST(DriveMap, NaturalOrderAndWholeDisksOnly) {
  std::vector<std::string> names = {"sdaa", "nvme10n1", "sdb", "vda", "nvme2n1", "sda", "sdz", "mmcblk0"};
  // A plain string sort would put sdaa before sdb and nvme10n1 before nvme2n1.
  std::sort(names.begin(), names.end(), NaturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "vda", "nvme2n1", "nvme10n1", "mmcblk0"}));
  for (const char* whole : {"sda", "vdb", "xvdc", "nvme0n1", "mmcblk1"}) EXPECT_TRUE(IsWholeDiskName(whole)) << whole;
  for (const char* part : {"sda1", "nvme0n1p2", "mmcblk0p1", "loop0", "dm-0", "sr0"})
    EXPECT_FALSE(IsWholeDiskName(part)) << part;
  const DriveMap map = DriveMap::FromPaths({"a", "b"});
  // Positions count from zero; one outside the list gives an empty path.
  EXPECT_EQ(map.PathFor(1), "b");
  EXPECT_EQ(map.PathFor(2), "");
  EXPECT_EQ(map.PathFor(-1), "");
}

}  // namespace
}  // namespace quillet
