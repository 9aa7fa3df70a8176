// The planner never sends a partition onto the protective MBR or the primary
// GPT, even when the header's FirstUsableLBA says those sectors are usable.
#include <gtest/gtest.h>

#include <vector>

#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "plan/tidy_plan.h"

namespace quillet::test {
namespace {

TEST(PlanBounds, RoundingDownToLbaZeroKeepsThePartitionInPlace) {
  // A 7-sector OEM partition with a 100 MiB margin in a room 1998 sectors
  // larger than its need: the new start rounds down to LBA 0.
  const uint64_t align = 2048, roomLimit = 101 * align, total = roomLimit + align;
  const std::vector<uint8_t> entries = BuildEntryArray({{kBasicData, 34, 35, ""}, {kOem, 36, 42, ""}});
  for (uint64_t firstUsable : {uint64_t(0), uint64_t(34)}) {
    const PlanInput in{entries.data(), align,      ~align + 1,  roomLimit - 43,
                       roomLimit - 1,  100 * 2048, firstUsable, total - 34,
                       total - 33,     total,      512};
    const TidyPlan plan = PlanTidy(in);
    EXPECT_TRUE(plan.moves.empty()) << "FirstUsableLBA " << firstUsable;
    EXPECT_EQ(gpt::StartingLba(gpt::Entry(plan.newEntries.data(), 1)), 36u);
  }
}

}  // namespace
}  // namespace quillet::test
