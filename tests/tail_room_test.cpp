// The free room at the end of a GPT drive: from the first sector above the
// partitions up to the 1 MiB boundary at or below the last LBA in front of
// the backup entry array, kept only when it holds 99 MiB.
#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "disk_image.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

constexpr uint64_t k = 110;  // the room ends at the boundary align * k

struct TailCase {
  const char* label;
  uint32_t sectorSize;
  uint64_t lastEnd;       // EndingLBA of the partition that ends highest
  bool highestInSlot0;    // that partition comes first in slot order
  uint64_t extraSectors;  // drive sectors behind the backup header
  uint64_t tailRoomSectors;
  uint64_t tailRoomLast;
};

TEST(TailRoom, MeasuredFromTheHighestPartitionToTheBoundaryBeforeTheBackupArray) {
  constexpr uint64_t a = 2048, b = 256;  // 1 MiB in 512- and 4096-byte sectors
  const TailCase cases[] = {
      {"100 MiB", 512, a * (k - 100) - 1, false, 0, 100 * a, a * k - 1},
      {"1 MiB: under 99 MiB", 512, a * (k - 1) - 1, false, 0, 0, a * k - 1},
      {"no room", 512, a * k - 1, false, 0, 0, 0},
      {"exactly 99 MiB", 512, a * (k - 99) - 1, false, 0, 99 * a, a * k - 1},
      {"one sector under 99 MiB", 512, a * (k - 99), false, 0, 0, a * k - 1},
      {"highest partition in slot 0", 512, a * (k - 100) - 1, true, 0, 100 * a, a * k - 1},
      {"backup header before the end of the drive", 512, a * (k - 100) - 1, false, 5000, 100 * a, a * k - 1},
      {"100 MiB, 4096-byte sectors", 4096, b * (k - 100) - 1, false, 0, 100 * b, b * k - 1},
      {"exactly 99 MiB, 4096-byte sectors", 4096, b * (k - 99) - 1, false, 0, 99 * b, b * k - 1},
      {"one sector under 99 MiB, 4096-byte sectors", 4096, b * (k - 99), false, 0, 0, b * k - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const uint64_t align = c.sectorSize == 512 ? a : b;
    const uint64_t arraySectors = 16384 / c.sectorSize;
    // AlternateLBA = align * k + arraySectors + 8: the last LBA in front of
    // the backup array is align * k + 7, rounded down to align * k.
    const uint64_t alternateLba = align * k + arraySectors + 8;
    DiskImage img((alternateLba + 1 + c.extraSectors) * c.sectorSize, c.sectorSize);
    const GptPartition esp{kEsp, align, 2 * align - 1, "esp", c.highestInSlot0 ? 1 : 0};
    const GptPartition data{kBasicData, 2 * align, c.lastEnd, "data", c.highestInSlot0 ? 0 : 1};
    img.WriteGpt({esp, data});
    if (c.extraSectors) {
      std::vector<uint8_t> field(8);
      StoreLe64(field.data(), alternateLba);
      img.Write(c.sectorSize + 32, field);
      img.FixPrimaryCrcs();
    }
    TestDialog d({img.Path()}, c.sectorSize);
    d.core.OnInitDialog();
    ASSERT_TRUE(d.ui.messages.empty()) << d.ui.messages[0].text;
    EXPECT_TRUE(d.tidyEnabled());  // offered whatever the room, also with none
    EXPECT_EQ(d.state().tailRoomSectors, c.tailRoomSectors);
    EXPECT_EQ(d.state().tailRoomLast, c.tailRoomLast);
  }
}

}  // namespace
}  // namespace quillet::test
