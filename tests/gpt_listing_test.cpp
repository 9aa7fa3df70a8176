// The GPT listing straight from an entry array: the used slots by the
// Windows types or, when a slot has another type, all of them by the general
// table; whether a partition is there to move; where the room at the end
// starts. The dialog's listings of real images are in gpt_report_test.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "disk_image.h"
#include "gpt/type_guids.h"
#include "inspect/gpt_report.h"

namespace quillet::test {
namespace {

// One entry array and the whole listing expected of it. The report is compared to the last byte,
// line ends included.
struct ListingCase {
  const char* label;
  uint32_t sectorSize;
  // A partition is its type, first LBA, last LBA and name, then its slot. Where the slot is left
  // out, the listing shows the partition under its position in this vector, counted from 0.
  std::vector<GptPartition> parts;
  const char* report;
  // True where an ESP or an OEM partition is in use and every used slot has a Windows type; one
  // slot of another type makes it false even with an ESP present.
  bool foundMovable;
};

TEST(ListGpt, ReportsEachUsedSlotAndWhetherOneMoves) {
  // These 36 characters fill the name field of 36 UTF-16 units completely. No zero unit follows,
  // so the reader must stop at the field's length or it would run into the next entry.
  const std::string name36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Both ends count, so a size is last - first + 1 sectors. At 512 bytes, 2048 to 4095 is 2048
  // sectors, exactly 1 MB, and 2048 to 4094 falls one short and shows 0. At 4096 bytes, 256
  // sectors make 1 MB. The range 20000 to 19999 is 0 sectors, and 4096 to 2047 is -2048 sectors or
  // -1 MB, which shows as 2^32 - 1 = 4294967295.
  const ListingCase cases[] = {
      {"no used slot", 512, {}, "[GPT]\r\n", false},
      {"a slot with extents and a name but no type is empty",
       512,
       {{Guid{}, 2048, 4095, "ghost", 0}, {kBasicData, 4096, 6143, "data", 1}},
       "[GPT]\r\n1:Windows データパーティション 4096,6143(1MB)=>data\r\n",
       false},
      {"every Windows type by its Windows name",
       512,
       {{kEsp, 2048, 4095, "esp"},
        {kOem, 4096, 6143, "oem"},
        {kMsr, 6144, 8191, "msr"},
        {kBasicData, 8192, 10239, "data"},
        {type_guid::kLdmMetadata, 10240, 12287, "meta"},
        {type_guid::kLdmData, 12288, 14335, "ldm"}},
       "[GPT]\r\n"
       "0:EFIシステムパーティション 2048,4095(1MB)=>esp\r\n"
       "1:Windows OEMパーティション 4096,6143(1MB)=>oem\r\n"
       "2:Windows 予約されたパーティション 6144,8191(1MB)=>msr\r\n"
       "3:Windows データパーティション 8192,10239(1MB)=>data\r\n"
       "4:Windows LDMメタデータ・パーティション 10240,12287(1MB)=>meta\r\n"
       "5:Windows LDMデータ・パーティション 12288,14335(1MB)=>ldm\r\n",
       true},
      {"an ESP alone moves",
       512,
       {{kEsp, 2048, 4095, "esp"}},
       "[GPT]\r\n0:EFIシステムパーティション 2048,4095(1MB)=>esp\r\n",
       true},
      {"an OEM partition alone moves",
       512,
       {{kOem, 2048, 4095, "oem"}},
       "[GPT]\r\n0:Windows OEMパーティション 2048,4095(1MB)=>oem\r\n",
       true},
      {"reserved, data and LDM partitions do not move",
       512,
       {{kMsr, 2048, 4095, "msr"},
        {kBasicData, 4096, 6143, "data"},
        {type_guid::kLdmMetadata, 6144, 8191, "meta"},
        {type_guid::kLdmData, 8192, 10239, "ldm"}},
       "[GPT]\r\n"
       "0:Windows 予約されたパーティション 2048,4095(1MB)=>msr\r\n"
       "1:Windows データパーティション 4096,6143(1MB)=>data\r\n"
       "2:Windows LDMメタデータ・パーティション 6144,8191(1MB)=>meta\r\n"
       "3:Windows LDMデータ・パーティション 8192,10239(1MB)=>ldm\r\n",
       false},
      {"empty slots are skipped, used ones keep their numbers",
       512,
       {{kEsp, 2048, 4095, "a", 3}, {kBasicData, 4096, 6143, "b", 64}, {kOem, 6144, 8191, "c", 127}},
       "[GPT]\r\n"
       "3:EFIシステムパーティション 2048,4095(1MB)=>a\r\n"
       "64:Windows データパーティション 4096,6143(1MB)=>b\r\n"
       "127:Windows OEMパーティション 6144,8191(1MB)=>c\r\n",
       true},
      {"names: all 36 units, none, Japanese, cut at the first zero unit",
       512,
       {{kBasicData, 2048, 4095, name36},
        {kBasicData, 4096, 6143, ""},
        {kBasicData, 6144, 8191, "回復パーティション"},
        {kBasicData, 8192, 10239, std::string("ab\0cd", 5)}},
       "[GPT]\r\n"
       "0:Windows データパーティション 2048,4095(1MB)=>ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n"
       "1:Windows データパーティション 4096,6143(1MB)=>\r\n"
       "2:Windows データパーティション 6144,8191(1MB)=>回復パーティション\r\n"
       "3:Windows データパーティション 8192,10239(1MB)=>ab\r\n",
       false},
      {"sizes in whole MB, rounded down; reversed extents wrap",
       512,
       {{kBasicData, 2048, 4094, "under 1 MB"},
        {kBasicData, 4096, 8191, "2 MB"},
        {kBasicData, 8192, 12286, "under 2 MB"},
        {kBasicData, 20000, 19999, "none"},
        {kBasicData, 4096, 2047, "reversed"}},
       "[GPT]\r\n"
       "0:Windows データパーティション 2048,4094(0MB)=>under 1 MB\r\n"
       "1:Windows データパーティション 4096,8191(2MB)=>2 MB\r\n"
       "2:Windows データパーティション 8192,12286(1MB)=>under 2 MB\r\n"
       "3:Windows データパーティション 20000,19999(0MB)=>none\r\n"
       "4:Windows データパーティション 4096,2047(4294967295MB)=>reversed\r\n",
       false},
      {"sizes on 4096-byte sectors",
       4096,
       {{kEsp, 256, 510, "255 sectors"}, {kBasicData, 512, 767, "256 sectors"}, {kBasicData, 768, 3327, "2560"}},
       "[GPT]\r\n"
       "0:EFIシステムパーティション 256,510(0MB)=>255 sectors\r\n"
       "1:Windows データパーティション 512,767(1MB)=>256 sectors\r\n"
       "2:Windows データパーティション 768,3327(10MB)=>2560\r\n",
       true},
      {"one slot of another type: every slot by the general table, no [GPT] line, nothing moves",
       512,
       {{kEsp, 2048, 4095, "esp"},
        {kMsr, 4096, 6143, "msr"},
        {kOem, 6144, 8191, "oem"},
        {type_guid::kLinuxSwap, 8192, 10239, "swap"},
        {type_guid::kBiosBoot, 10240, 10241, "grub"},
        {type_guid::kSolarisReserved4, 12288, 14335, "s4"}},
       "0:None EFIシステムパーティション 2048,4095(1MB)=>esp\r\n"
       "1:Windows 予約されたパーティション 4096,6143(1MB)=>msr\r\n"
       "2:Windows OEMパーティション 6144,8191(1MB)=>oem\r\n"
       "3:Linux スワップパーティション 8192,10239(1MB)=>swap\r\n"
       "4:None bios_grub 10240,10241(0MB)=>grub\r\n"
       "5:Solaris 予約済み4パーティション 12288,14335(1MB)=>s4\r\n",
       false},
      {"a type in neither table: its slot is unknown, the others by the general table",
       512,
       {{kLinuxFs, 2048, 4095, "root", 2}, {kBasicData, 4096, 6143, "data", 7}},
       "2:<unknown partiton>\r\n7:Windows データパーティション 4096,6143(1MB)=>data\r\n",
       false},
      {"the other type in the last slot still turns the whole listing",
       512,
       {{kEsp, 2048, 4095, "esp", 0}, {type_guid::kAppleZfs, 4096, 6143, "zfs", 127}},
       "0:None EFIシステムパーティション 2048,4095(1MB)=>esp\r\n127:macOS ZFS 4096,6143(1MB)=>zfs\r\n",
       false},
  };
  // The choice of table needs a look at all the slots before the first line is written: in the
  // last case slot 127 decides how slot 0 is shown. The same ESP then reads "None EFI..." in place
  // of "EFI...", and the [GPT] line is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Slots that no partition names must come out with a zero type, since the type alone decides
    // whether a slot is used; the ghost case has extents and a name but no type, and gets no line.
    const std::vector<uint8_t> entries = BuildEntryArray(c.parts);
    // No style is given here, so the names are expected just as they are stored.
    const GptListing listing = ListGpt(entries.data(), c.sectorSize);
    EXPECT_EQ(listing.report, c.report);
    EXPECT_EQ(listing.foundMovable, c.foundMovable);
  }
}

// A front end may show the names otherwise (the console escapes them); the
// style is applied to each name, in both listings.
TEST(ListGpt, ShowsEachNameInTheStyleGiven) {
  // The brackets make an empty name visible: the OEM partition must show as <>, which proves that
  // the style is called for it too.
  const NameStyle quoted = [](std::string_view name) { return "<" + std::string(name) + ">"; };
  const std::vector<uint8_t> windows = BuildEntryArray({{kEsp, 2048, 4095, "esp"}, {kOem, 4096, 6143, ""}});
  EXPECT_EQ(ListGpt(windows.data(), 512, quoted).report,
            "[GPT]\r\n0:EFIシステムパーティション 2048,4095(1MB)=><esp>\r\n"
            "1:Windows OEMパーティション 4096,6143(1MB)=><>\r\n");
  // The Linux type is in neither table, which turns the listing to the general one. Its slot gets
  // the fixed unknown text without a name, so the style leaves no trace on that line, while the
  // ESP's name is still bracketed.
  const std::vector<uint8_t> general = BuildEntryArray({{kEsp, 2048, 4095, "esp"}, {kLinuxFs, 4096, 6143, "root"}});
  EXPECT_EQ(ListGpt(general.data(), 512, quoted).report,
            "0:None EFIシステムパーティション 2048,4095(1MB)=><esp>\r\n1:<unknown partiton>\r\n");
}

// The tail base is an LBA, not a size in bytes.
struct TailBaseCase {
  const char* label;
  std::vector<GptPartition> parts;
  uint64_t tailBase;
};

// The room at the end starts above the partition that ends highest, in
// whatever slot it stands.
TEST(ListGpt, TailBaseIsOnePastTheHighestEnd) {
  // The partition ending at 204799 gives 204800 whether it stands first or second, so neither the
  // last slot nor the last one used may decide. In slot 127 the end 302047 gives 302048, found
  // behind a long run of empty slots. The slot without a type ends at 999999 but is passed over,
  // which leaves 4095 + 1 = 4096. With no used slot there is no end to add one to, and the answer
  // is 0.
  const TailBaseCase cases[] = {
      {"no used slot", {}, 0},
      {"highest last in slot order", {{kEsp, 2048, 4095, "esp"}, {kBasicData, 4096, 204799, "data"}}, 204800},
      {"highest first in slot order", {{kBasicData, 4096, 204799, "data"}, {kEsp, 2048, 4095, "esp"}}, 204800},
      {"highest in the last slot, behind empty ones",
       {{kEsp, 2048, 4095, "esp", 0}, {kOem, 300000, 302047, "oem", 127}, {kBasicData, 4096, 204799, "data", 5}},
       302048},
      {"an empty slot's extents do not count", {{kEsp, 2048, 4095, "esp", 0}, {Guid{}, 2048, 999999, "", 1}}, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> entries = BuildEntryArray(c.parts);
    // The base is taken from the same call that makes the report, so a caller gets both from one
    // pass over the array it hands in.
    EXPECT_EQ(ListGpt(entries.data(), 512).tailBase, c.tailBase);
  }
}

}  // namespace
}  // namespace quillet::test
