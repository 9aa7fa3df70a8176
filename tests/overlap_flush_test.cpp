// An overlapping move flushes each chunk before it writes the next; a flush
// that fails stops the move at once with the write failure's message, and
// the table on the drive stays the old one.
#include <gtest/gtest.h>

#include <cstring>

#include "common/text.h"
#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

TEST(OverlappingMove, FailedFlushStopsTheMoveWithTheWriteMessage) {
  // The ESP at 2 MiB moves down to 1 MiB, onto itself: chunks of 1 MiB.
  DiskImage img(24ull << 20);
  img.WriteGpt({{kBasicData, img.MiB(8), img.MiB(16) - 1, "data"}, {kEsp, img.MiB(2), img.MiB(6) - 1, "esp"}});
  img.FillPattern(img.MiB(2), img.MiB(4), 7);
  const std::vector<uint8_t> gptBefore = img.ReadSectors(0, 34);
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  d.faulty.Arm({DriveCall::Flush, 2, DriveFault::Kind::Fail, EIO});
  d.core.OnTidy();

  EXPECT_EQ(d.ui.Texts(),
            (std::vector<std::string>{text::kConfirmTidy, Format(text::kWritePartitionFailed, std::strerror(EIO))}));
  EXPECT_EQ(d.faulty.Count(DriveCall::Write), 2);  // nothing written after the failed flush
  EXPECT_EQ(img.ReadSectors(0, 34), gptBefore);
}

}  // namespace
}  // namespace quillet::test
