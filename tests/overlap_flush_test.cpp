// An overlapping move made in place flushes each chunk before it writes the
// next; a flush that fails stops the move with the write failure's message,
// the chunk already moved is copied back, and the table on the drive stays
// the old one.
#include <gtest/gtest.h>

#include <cstring>

#include "common/text.h"
#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

TEST(OverlappingMove, FailedFlushStopsTheMoveWithTheWriteMessage) {
  // The ESP at 2 MiB moves down to 1 MiB, onto itself: chunks of 1 MiB. The
  // data partition fills the rest of the drive, so there is no free room
  // for a stop-over.
  DiskImage img(24ull << 20);
  img.WriteGpt({{kBasicData, img.MiB(8), img.LastLba() - 33, "data"}, {kEsp, img.MiB(2), img.MiB(6) - 1, "esp"}});
  img.FillPattern(img.MiB(2), img.MiB(4), 7);
  const std::vector<uint8_t> espBefore = img.ReadSectors(img.MiB(2), img.MiB(4));
  const std::vector<uint8_t> gptBefore = img.ReadSectors(0, 34);
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  // The flush of the second chunk, written at 2 MiB.
  d.faulty.Arm(DriveFault::On(DriveCall::Flush, DriveArea::Sectors(img.MiB(2), img.MiB(3) - 1)));
  d.core.OnTidy();

  EXPECT_EQ(d.ui.Texts(),
            (std::vector<std::string>{text::kConfirmTidy, Format(text::kWritePartitionFailed, std::strerror(EIO))}));
  EXPECT_EQ(img.ReadSectors(0, 34), gptBefore);
  EXPECT_EQ(img.ReadSectors(img.MiB(2), img.MiB(4)), espBefore);
  EXPECT_TRUE(d.tidyEnabled());
}

}  // namespace
}  // namespace quillet::test
