// The free room at the end of a GPT drive: from the first sector above the
// partitions up to the 1 MiB boundary at or below the last LBA in front of
// the backup entry array, kept only when it holds 99 MiB.
#include "inspect/tail_room.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "disk_image.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

struct RoomCase {
  const char* label;
  uint64_t alternateLba;
  uint32_t sectorSize;
  uint64_t alignMask;
  uint64_t base;  // the first LBA above the partitions
  uint64_t sectors;
  uint64_t last;
};

// The backup entry array of 512-byte sectors takes the 32 sectors in front
// of AlternateLBA, that of 4096-byte sectors 4: with AlternateLBA 225320
// (4096: 28172) the last LBA in front of the array is 225287 (28167), and
// the room ends at the boundary 225280 (28160), 110 MiB from LBA 0.
TEST(ComputeTailRoom, BoundaryBeforeTheBackupArrayAndTheLeastRoomKept) {
  constexpr uint64_t m512 = 0xFFFFFFFFFFFFF800ull, m4096 = 0xFFFFFFFFFFFFFF00ull;
  const RoomCase cases[] = {
      {"100 MiB", 225320, 512, m512, 20480, 204800, 225279},
      {"the last LBA in front of the array on the boundary", 225313, 512, m512, 20480, 204800, 225279},
      {"one sector under the boundary: the room ends 1 MiB lower", 225312, 512, m512, 20480, 202752, 223231},
      {"the boundary is a whole MiB whatever the partitions' alignment", 225320, 512, m512, 20481, 204799, 225279},
      {"exactly 99 MiB", 225320, 512, m512, 22528, 202752, 225279},
      {"one sector under 99 MiB: no room, the last LBA stays", 225320, 512, m512, 22529, 0, 225279},
      {"1 MiB", 225320, 512, m512, 223232, 0, 225279},
      {"partitions up to the boundary: no room", 225320, 512, m512, 225280, 0, 0},
      {"partitions beyond the boundary: no room", 225320, 512, m512, 225300, 0, 0},
      {"a backup 50 MiB from LBA 0: the 40 MiB in front of it are too little", 102440, 512, m512, 20480, 0, 102399},
      {"a backup far before the end, 200 MiB above the partitions", 430120, 512, m512, 20480, 409600, 430079},
      {"100 MiB, 4096-byte sectors", 28172, 4096, m4096, 2560, 25600, 28159},
      {"the last LBA in front of the array on the boundary, 4096-byte sectors", 28165, 4096, m4096, 2560, 25600, 28159},
      {"one sector under the boundary, 4096-byte sectors", 28164, 4096, m4096, 2560, 25344, 27903},
      {"exactly 99 MiB, 4096-byte sectors", 28172, 4096, m4096, 2816, 25344, 28159},
      {"one sector under 99 MiB, 4096-byte sectors", 28172, 4096, m4096, 2817, 0, 28159},
      {"no room, 4096-byte sectors", 28172, 4096, m4096, 28160, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TailRoom room = ComputeTailRoom(c.alternateLba, c.sectorSize, c.alignMask, c.base);
    EXPECT_EQ(room.sectors, c.sectors);
    EXPECT_EQ(room.last, c.last);
  }
}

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

// The load measures the room from the partition that ends highest to the
// backup the header names; the measure itself is ComputeTailRoom's, above.
TEST(TailRoom, TheLoadMeasuresFromTheHighestPartitionToTheBackupTheHeaderNames) {
  constexpr uint64_t a = 2048, b = 256;  // 1 MiB in 512- and 4096-byte sectors
  const TailCase cases[] = {
      {"highest partition in slot 0", 512, a * (k - 100) - 1, true, 0, 100 * a, a * k - 1},
      {"backup header before the end of the drive", 512, a * (k - 100) - 1, false, 5000, 100 * a, a * k - 1},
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
