// The places a run gives back, worked out from its plan alone: each move's
// old place and stop-over less everything the final table relies on.
#include "plan/vacated_ranges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "disk_image.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

struct Row {
  const char* name;
  uint32_t sectorSize;
  uint64_t totalSectors;
  std::vector<GptPartition> loaded;
  std::vector<GptPartition> final;
  std::vector<PlannedMove> moves;
  uint64_t oldBackupLba;  // 0: the backup stays at the last LBA
  std::vector<LbaRange> expected;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

// First and last LBA of each range, as gtest compares and prints them.
std::vector<std::pair<uint64_t, uint64_t>> Pairs(const std::vector<LbaRange>& ranges) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const LbaRange& r : ranges) out.emplace_back(r.first, r.last);
  return out;
}

PlannedMove Move(int slot, uint64_t from, uint64_t to, uint64_t count, std::optional<uint64_t> via = {}) {
  return {slot, from, to, uint32_t(count), via, false};
}

// The plan of a row, on a drive that gives storage back.
struct Plan {
  explicit Plan(const Row& row) : loaded(BuildEntryArray(row.loaded)) {
    TidyPreview& p = preview;
    p.input.entries = loaded.data();
    p.input.sectorSize = row.sectorSize;
    p.input.totalSectors = row.totalSectors;
    const std::vector<uint8_t> final = BuildEntryArray(row.final);
    std::memcpy(p.plan.newEntries.data(), final.data(), final.size());
    p.plan.moves = row.moves;
    StoreLe64(p.header.data() + gpt::kMyLbaOffset, 1);
    StoreLe64(p.header.data() + gpt::kEntryLbaOffset, 2);
    StoreLe64(p.header.data() + gpt::kAlternateLbaOffset, row.totalSectors - 1);
    p.oldBackupLba = row.oldBackupLba;
    p.givesStorageBack = true;
  }
  std::vector<uint8_t> loaded;
  TidyPreview preview;
};

const uint64_t kLast = 128 * u - 1;  // of a 128 MiB drive

const Row kRows[] = {
    {"EspToOneMibOverlappingNothing",
     512,
     128 * u,
     {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 14 * u - 1, "esp"}},
     {{kEsp, u, 3 * u - 1, "esp"}, {kBasicData, 8 * u, 12 * u - 1, "data"}},
     {Move(1, 12 * u, u, 2 * u)},
     0,
     {{12 * u, 14 * u - 1}}},
    // Its new place covers half of its old one; the stop-over is vacated whole.
    {"MoveOntoItsOwnPlaceByWayOfAStopOver",
     512,
     128 * u,
     {{kEsp, 2 * u, 4 * u - 1, "esp"}, {kBasicData, 8 * u, 12 * u - 1, "data"}},
     {{kEsp, u, 3 * u - 1, "esp"}, {kBasicData, 8 * u, 12 * u - 1, "data"}},
     {Move(0, 2 * u, u, 2 * u, 100 * u)},
     0,
     {{3 * u, 4 * u - 1}, {100 * u, 102 * u - 1}}},
    // The OEM partition leaves for the end; the ESP's new place takes the
    // front of its old one.
    {"OldPlacePartlyTakenByAnothersNewPlace",
     512,
     128 * u,
     {{kOem, 5 * u, 7 * u - 1, "oem"}, {kBasicData, 7 * u, 9 * u - 1, "data"}, {kEsp, 9 * u, 11 * u - 1, "esp"}},
     {{kEsp, 4 * u, 6 * u - 1, "esp"}, {kBasicData, 7 * u, 9 * u - 1, "data"}, {kOem, 120 * u, 122 * u - 1, "oem"}},
     {Move(2, 9 * u, 4 * u, 2 * u), Move(0, 5 * u, 120 * u, 2 * u)},
     0,
     {{6 * u, 7 * u - 1}, {9 * u, 11 * u - 1}}},
    // Copied onto itself: nothing is vacated.
    {"CopyInPlace",
     512,
     128 * u,
     {{kEsp, u, 3 * u - 1, "esp"}},
     {{kEsp, u, 3 * u - 1, "esp"}},
     {Move(0, u, u, 2 * u)},
     0,
     {}},
    // The drive grew from 64 to 128 MiB: the old backup's array and header
    // are vacated too, next to a move's old place they join.
    {"BackupMovedOffAGrownDriveEnd",
     512,
     128 * u,
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 40 * u, 64 * u - 34, "oem"}},
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 100 * u, 124 * u - 34, "oem"}},
     {Move(1, 40 * u, 100 * u, 24 * u - 33)},
     64 * u - 1,
     {{40 * u, 64 * u - 1}}},
    // The old backup lies where the moved OEM partition now begins.
    {"OldBackupUnderANewPartition",
     512,
     128 * u,
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 40 * u, 41 * u - 1, "oem"}},
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 64 * u - 20, 65 * u - 21, "oem"}},
     {Move(1, 40 * u, 64 * u - 20, u)},
     64 * u - 1,
     {{40 * u, 41 * u - 1}, {64 * u - 33, 64 * u - 21}}},
    // The backup's move alone, on 4 KiB sectors: its array is 4 sectors.
    {"BackupMoveAloneOnFourKSectors",
     4096,
     32768,
     {{kBasicData, 256, 8191, "data"}},
     {{kBasicData, 256, 8191, "data"}},
     {},
     16383,
     {{16379, 16383}}},
    // An undo whose partition already holds its bytes at the saved place:
    // no move, yet its place now is vacated.
    {"UndoWithTheBytesAlreadyAtTheSavedPlace",
     512,
     128 * u,
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 120 * u, 121 * u - 1, "oem"}},
     {{kBasicData, u, 40 * u - 1, "data"}, {kOem, 40 * u, 41 * u - 1, "oem"}},
     {},
     0,
     {{120 * u, 121 * u - 1}}},
    // A stop-over never reaches a GPT area; a broken plan that names one
    // still leaves the backup GPT, the primary and sector 0 alone.
    {"NeverAGptArea",
     512,
     128 * u,
     {{kEsp, 0, 3 * u - 1, "esp"}},
     {{kEsp, u, 4 * u - 1, "esp"}},
     {Move(0, 0, u, 3 * u, kLast - 3 * u + 1)},
     0,
     {{34, u - 1}, {kLast - 3 * u + 1, kLast - 33}}},
};

class VacatedRangesOf : public ::testing::TestWithParam<Row> {};

TEST_P(VacatedRangesOf, APlan) {
  const Row& row = GetParam();
  const Plan plan(row);
  EXPECT_EQ(Pairs(VacatedRanges(plan.preview)), Pairs(row.expected));
  EXPECT_EQ(Pairs(RangesToDiscard(plan.preview)), Pairs(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Plans, VacatedRangesOf, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A block device keeps its free sectors as they are, vacated or not.
TEST(RangesToDiscard, NoneOnABlockDevice) {
  for (const Row& row : kRows) {
    Plan onDevice(row);
    onDevice.preview.givesStorageBack = false;
    EXPECT_TRUE(RangesToDiscard(onDevice.preview).empty()) << row.name;
  }
}

}  // namespace
}  // namespace quillet::test
