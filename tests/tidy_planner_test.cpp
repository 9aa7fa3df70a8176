// The planner on in-memory entry arrays: where each partition goes, in which
// order the entries are taken, and which candidates keep their place.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "disk_image.h"
#include "plan/tidy_plan.h"

namespace quillet::test {
namespace {

// Runs PlanTidy on hand-written partition tables and compares the whole result with what each row
// expects. A row's parts become a raw GPT entry array in Entries, Input wraps that array with the
// room, margin and usable limits, and Order reads the planned table back for comparison. One test
// checks moves, entry order and remaining room, one the bytes a moved entry must carry along, and
// one the reason recorded for a partition that stays. No drive is involved, so each expectation is
// pure arithmetic on LBAs, mostly in multiples of u.
constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors
// 2^40 sectors, above every partition in the tables here, so the end of the usable area limits a
// plan only in rows that set a lower lastUsable or a room reaching this far.
constexpr uint64_t kFar = 1ull << 40;

struct Part {
  int slot;
  char kind;  // 'E' ESP, 'O' OEM, 'B' basic data, 'M' MSR
  uint64_t start;
  uint64_t end;  // inclusive
};

struct Placed {
  int slot;  // slot in the loaded table, told by the unique GUID
  uint64_t start;
  uint64_t end;
};

struct MoveRow {
  // The count is cast to 32 bits, so a row must stay below 2^32 sectors; the largest here is 450 *
  // u = 921600. A row without a stop-over expects the planner to report none, because the test
  // compares this field too.
  MoveRow(int s, uint64_t from, uint64_t to, uint64_t n, std::optional<uint64_t> stop = std::nullopt)
      : slot(s), source(from), destination(to), count(uint32_t(n)), stopOver(stop) {}
  int slot;
  uint64_t source;
  uint64_t destination;
  uint32_t count;
  std::optional<uint64_t> stopOver;
};

// Rows are filled by position, so a new field in the middle shifts every row. The two usable
// limits stand last with defaults, which lets most rows leave them out.
struct PlanCase {
  const char* name;
  std::vector<Part> parts;
  // Sectors available for moves to the tail. Zero rules out tail moves but still allows a move in
  // front of slot 0.
  uint64_t roomSectors;
  // Last sector of that room, inclusive. Placement works downwards from here: with 1300 * u - 1, a
  // margin of 100 * u and a size of 450 * u, the destination is 1300 - 100 - 450 = 750 MiB.
  uint64_t roomLast;
  // Charged once, with the first tail move. In the first row 748 - (450 + 100) leaves 198 MiB, and
  // the 100 MiB ESP then fits; charging the margin again would need 200 and keep it in place.
  uint32_t margin;
  std::vector<MoveRow> moves;
  // The expected sequence is a partition moved in front of slot 0, then the basic data and MSR
  // entries in slot order, then the remaining ESP and OEM entries, whether moved to the tail or
  // kept.
  std::vector<Placed> order;  // newEntries as handed on, unsorted
  // What is left after the tail moves, with sizes rounded up to whole MiB: moves of 100 * u + 5
  // and 10 sectors use 101 + 1 = 102 MiB. A kept candidate uses nothing.
  uint64_t roomSectorsAfter;
  uint64_t roomLastAfter;
  uint64_t firstUsable = 34;
  uint64_t lastUsable = kFar;
};

// Any letter other than E, O and M gives basic data, so a mistyped kind does not fail here.
const Guid& TypeOf(char kind) {
  switch (kind) {
    case 'E':
      return kEsp;
    case 'O':
      return kOem;
    case 'M':
      return kMsr;
    default:
      return kBasicData;
  }
}

// Each part carries its own slot number, so a row can leave slot 0 empty or list parts in any
// order. The name is a letter derived from the slot, 'A' for slot 0.
std::vector<uint8_t> Entries(const std::vector<Part>& parts) {
  std::vector<GptPartition> gptParts;
  for (const Part& p : parts)
    gptParts.push_back({TypeOf(p.kind), p.start, p.end, std::string(1, char('A' + p.slot)), p.slot});
  return BuildEntryArray(gptParts);
}

// The result points into `entries`, so the vector must outlive the PlanTidy call.
PlanInput Input(const std::vector<uint8_t>& entries, const PlanCase& c) {
  // ~u + 1 is minus u in unsigned arithmetic, a mask that clears the low 11 bits because u is a
  // power of two. ANDing an LBA with it rounds down to a MiB boundary: 800 * u - 5 becomes 799 *
  // u.
  return PlanInput{entries.data(), u,          ~u + 1, c.roomSectors, c.roomLast, c.margin, c.firstUsable, c.lastUsable,
                   kFar + 100,     kFar + 200, 512};
}

// Reads up to the first empty slot and expects zeros from there to the end of the array, so a gap
// between entries or a leftover behind them fails. EXPECT is needed here, since ASSERT cannot be
// used in a function that returns a value.
std::vector<Placed> Order(const TidyPlan& plan) {
  std::vector<Placed> order;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(plan.newEntries.data(), slot);
    if (gpt::IsEmpty(e)) {
      for (int rest = slot * gpt::kEntryBytes; rest < gpt::kArrayBytes; ++rest)
        EXPECT_EQ(plan.newEntries[size_t(rest)], 0) << "byte " << rest << " behind the filled slots";
      break;
    }
    order.push_back({WrittenSlot(e), gpt::StartingLba(e), gpt::EndingLba(e)});
  }
  return order;
}

// Two rows need tracing. In the rounding row, 100 * u + 5 sectors below 900 * u start at 800 * u -
// 5, rounded down to 799 * u; the next 10 sectors then go to 798 * u, clear of the first. In the
// row about the old place of a front-moved partition, the OEM destination is 500 * u - (100 * u +
// 3) - 100 * u, rounded down to 299 * u. That overlaps the ESP's old sectors, which end at 300 * u
// - 4, so the OEM partition stays although the ESP is planned to leave.
const PlanCase kCases[] = {
    {"TailMovesLargestNeedFirstWithMargin",
     {{0, 'B', u, 2 * u - 1}, {1, 'E', 2 * u, 102 * u - 1}, {2, 'O', 102 * u, 552 * u - 1}},
     748 * u,
     1300 * u - 1,
     100 * u,
     {{2, 102 * u, 750 * u, 450 * u}, {1, 2 * u, 650 * u, 100 * u}},
     {{0, u, 2 * u - 1}, {2, 750 * u, 1200 * u - 1}, {1, 650 * u, 750 * u - 1}},
     98 * u,
     650 * u - 1},
    {"FrontMoveOfTheEspInSlotZero",
     {{0, 'E', 513 * u, 613 * u - 1}, {1, 'B', 613 * u, 700 * u - 1}},
     0,
     0,
     0,
     {{0, 513 * u, u, 100 * u}},
     {{0, u, 101 * u - 1}, {1, 613 * u, 700 * u - 1}},
     0,
     0},
    {"SlotZeroAtTheBoundaryMeansNoFrontMove",
     {{0, 'B', u, 10 * u - 1}, {1, 'E', 20 * u, 21 * u - 1}},
     0,
     0,
     0,
     {},
     {{0, u, 10 * u - 1}, {1, 20 * u, 21 * u - 1}},
     0,
     0},
    {"EmptySlotZeroMeansNoFrontMove",
     {{1, 'B', 10 * u, 20 * u - 1}, {2, 'E', 30 * u, 31 * u - 1}},
     0,
     0,
     0,
     {},
     {{1, 10 * u, 20 * u - 1}, {2, 30 * u, 31 * u - 1}},
     0,
     0},
    {"EqualSizesInFrontTheLowerSlotMovesAndSizeEqualToTheRoomFits",
     {{0, 'B', 11 * u, 20 * u - 1}, {1, 'O', 20 * u, 30 * u - 1}, {2, 'E', 30 * u, 40 * u - 1}},
     0,
     0,
     0,
     {{1, 20 * u, u, 10 * u}},
     {{1, u, 11 * u - 1}, {0, 11 * u, 20 * u - 1}, {2, 30 * u, 40 * u - 1}},
     0,
     0},
    {"SpecialInFrontOfTheFirstOrdinaryOrAboveTheRoomKeepsItsPlace",
     {{0, 'E', u, 2 * u - 1}, {1, 'B', 2 * u, 10 * u - 1}, {2, 'O', 300 * u, 301 * u - 1}},
     200 * u,
     250 * u - 1,
     0,
     {},
     {{1, 2 * u, 10 * u - 1}, {0, u, 2 * u - 1}, {2, 300 * u, 301 * u - 1}},
     200 * u,
     250 * u - 1},
    {"NoRoomNoTailMove",
     {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
     0,
     250 * u - 1,
     0,
     {},
     {{0, u, 10 * u - 1}, {1, 10 * u, 11 * u - 1}},
     0,
     250 * u - 1},
    {"NeedEqualToTheRoomQualifiesAndTheMarginCountsOnlyInTheNeed",
     {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
     101 * u,
     250 * u - 1,
     100 * u,
     {{1, 10 * u, 149 * u, u}},
     {{0, u, 10 * u - 1}, {1, 149 * u, 150 * u - 1}},
     0,
     149 * u - 1},
    {"WithoutOrdinaryEntriesThereIsNoLowerBound",
     {{0, 'E', u, 2 * u - 1}},
     100 * u,
     200 * u - 1,
     0,
     {{0, u, 199 * u, u}},
     {{0, 199 * u, 200 * u - 1}},
     99 * u,
     199 * u - 1},
    {"RoundingNeverLetsTheNextPlacementReachTheLast",
     {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 110 * u + 4}, {2, 'E', 200 * u, 200 * u + 9}},
     700 * u,
     900 * u - 1,
     0,
     {{1, 10 * u, 799 * u, 100 * u + 5}, {2, 200 * u, 798 * u, 10}},
     {{0, u, 10 * u - 1}, {1, 799 * u, 899 * u + 4}, {2, 798 * u, 798 * u + 9}},
     700 * u - 102 * u,
     798 * u - 1},
    {"TailDestinationOverAKeptPartitionKeepsTheCandidate",
     {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 20 * u - 1}, {2, 'M', 295 * u, 296 * u - 1}},
     200 * u,
     300 * u - 1,
     0,
     {},
     {{0, u, 10 * u - 1}, {2, 295 * u, 296 * u - 1}, {1, 10 * u, 20 * u - 1}},
     200 * u,
     300 * u - 1},
    {"FrontDestinationOverAPartitionInFrontOfSlotZeroKeepsTheCandidate",
     {{0, 'B', 200 * u, 300 * u - 1}, {1, 'E', 150 * u, 160 * u - 1}, {2, 'M', u, 2 * u - 1}},
     0,
     0,
     0,
     {},
     {{0, 200 * u, 300 * u - 1}, {2, u, 2 * u - 1}, {1, 150 * u, 160 * u - 1}},
     0,
     0},
    {"FrontDestinationInTheGptAreaKeepsTheCandidate",
     {{0, 'E', 20 * u, 21 * u - 1}, {1, 'B', 21 * u, 30 * u - 1}},
     0,
     0,
     0,
     {},
     {{1, 21 * u, 30 * u - 1}, {0, 20 * u, 21 * u - 1}},
     0,
     0,
     u + 1},
    {"TailDestinationBeyondTheUsableAreaKeepsTheCandidate",
     {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
     200 * u,
     300 * u - 1,
     0,
     {},
     {{0, u, 10 * u - 1}, {1, 10 * u, 11 * u - 1}},
     200 * u,
     300 * u - 1,
     34,
     250 * u},
    {"TailDestinationOverTheOldPlaceOfAFrontMovedPartitionKeepsTheCandidate",
     {{0, 'B', 100 * u, 150 * u - 1}, {1, 'O', 150 * u, 250 * u - 1}, {2, 'E', 250 * u, 300 * u - 4}},
     200 * u + 3,
     500 * u - 1,
     100 * u + 3,
     {{2, 250 * u, u, 50 * u - 3}},
     {{2, u, 51 * u - 4}, {0, 100 * u, 150 * u - 1}, {1, 150 * u, 250 * u - 1}},
     200 * u + 3,
     500 * u - 1},
    {"InvertedOrHugeSpecialsAreKeptOnce",
     {{0, 'B', u, 10 * u - 1}, {1, 'E', 20 * u, 20 * u - 2}, {2, 'O', 30 * u, 30 * u + (1ull << 32) - 1}},
     kFar / 2,
     kFar / 2 + 200 * u - 1,
     0,
     {},
     {{0, u, 10 * u - 1}, {1, 20 * u, 20 * u - 2}, {2, 30 * u, 30 * u + (1ull << 32) - 1}},
     kFar / 2,
     kFar / 2 + 200 * u - 1},
};

TEST(PlanTidy, Cases) {
  for (const PlanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> entries = Entries(c.parts);
    // A separate copy, because the planner gets a pointer into `entries` itself.
    const std::vector<uint8_t> before = entries;
    const TidyPlan plan = PlanTidy(Input(entries, c));
    EXPECT_EQ(entries, before) << "the loaded table is not consumed";

    // Fatal on a mismatch, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(plan.moves.size(), c.moves.size());
    for (size_t i = 0; i < c.moves.size(); ++i) {
      EXPECT_EQ(plan.moves[i].slot, c.moves[i].slot) << "move " << i;
      EXPECT_EQ(plan.moves[i].source, c.moves[i].source) << "move " << i;
      EXPECT_EQ(plan.moves[i].destination, c.moves[i].destination) << "move " << i;
      EXPECT_EQ(plan.moves[i].count, c.moves[i].count) << "move " << i;
      EXPECT_EQ(plan.moves[i].stopOver, c.moves[i].stopOver) << "move " << i;
    }
    const std::vector<Placed> order = Order(plan);
    ASSERT_EQ(order.size(), c.order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i].slot, c.order[i].slot) << "newEntries slot " << i;
      EXPECT_EQ(order[i].start, c.order[i].start) << "newEntries slot " << i;
      EXPECT_EQ(order[i].end, c.order[i].end) << "newEntries slot " << i;
    }
    EXPECT_EQ(plan.tailRoomSectors, c.roomSectorsAfter);
    EXPECT_EQ(plan.tailRoomLast, c.roomLastAfter);
  }
}

// Every field but the two LBAs travels with a moved entry.
TEST(PlanTidy, MovedEntryKeepsItsOtherBytes) {
  const std::vector<uint8_t> entries = Entries({{0, 'E', 513 * u, 613 * u - 1}});
  std::vector<uint8_t> loaded = entries;
  uint8_t* e = gpt::Entry(loaded.data(), 0);
  // Gives every attribute and name byte a nonzero value of its own, so a dropped or shifted byte
  // shows in the comparison.
  for (int i = gpt::kAttributesOffset; i < gpt::kEntryBytes; ++i) e[i] = uint8_t(i);
  // Value-initialised, so there is no tail room and no margin, while the usable limits keep their
  // defaults. The only possible move is the one from 513 * u down to u.
  PlanCase c{};
  const TidyPlan plan = PlanTidy(Input(loaded, c));
  // Without a move the comparisons below would prove nothing about a moved entry.
  ASSERT_EQ(plan.moves.size(), 1u);
  const uint8_t* moved = gpt::Entry(plan.newEntries.data(), 0);
  // Covers the type and unique GUIDs, which lie in front of the two LBAs; the next check covers
  // what lies behind them.
  EXPECT_EQ(std::memcmp(moved, e, gpt::kStartingLbaOffset), 0);
  EXPECT_EQ(std::memcmp(moved + gpt::kAttributesOffset, e + gpt::kAttributesOffset,
                        gpt::kEntryBytes - gpt::kAttributesOffset),
            0);
}

// Every special partition that keeps its place is named with the reason,
// and the front move says when nothing fits in front of slot 0.
TEST(PlanTidy, KeptPartitionsAndTheirReasons) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    uint64_t roomSectors;
    uint64_t roomLast;
    uint32_t margin;
    std::vector<KeptPartition> kept;
    bool nothingFitsInFront;
    uint64_t lastUsable = kFar;
  };
  // Each row leaves exactly one partition to explain. Need includes the margin: 1 MiB with a 20
  // MiB margin gives 21 * u against a room of 10 * u. In the backup GPT row the destination rounds
  // down to kFar + u, which is also past lastUsable, and the GPT reason is the one expected. In
  // the last row slot 0 starts at 2 * u, leaving 1 MiB in front for a 2 MiB ESP.
  const Case cases[] = {
      {"before the first ordinary partition",
       {{0, 'E', u, 2 * u - 1}, {1, 'B', 2 * u, 10 * u - 1}},
       20 * u,
       30 * u - 1,
       0,
       {{0, KeptReason::BeforeFirstOrdinary}},
       false},
      {"beyond the room",
       {{0, 'B', u, 10 * u - 1}, {1, 'O', 50 * u, 51 * u - 1}},
       20 * u,
       30 * u - 1,
       0,
       {{1, KeptReason::BeyondRoom}},
       false},
      {"room too small, with the margin",
       {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
       10 * u,
       30 * u - 1,
       uint32_t(20 * u),
       {{1, KeptReason::RoomTooSmall, 21 * u, 10 * u}},
       false},
      {"destination outside the usable area",
       {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
       20 * u,
       31 * u - 1,
       0,
       {{1, KeptReason::OutsideUsableArea}},
       false,
       29 * u},
      // Only a room that reaches past the backup array's start (kFar + 100)
      // can place a destination there.
      {"destination in the backup GPT area",
       {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}},
       20 * u,
       kFar + 2 * u + 100,
       0,
       {{1, KeptReason::BlockedByGptArea}},
       false},
      {"destination blocked by another partition",
       {{0, 'B', u, 10 * u - 1}, {1, 'O', 10 * u, 11 * u - 1}, {2, 'B', 30 * u, 31 * u - 1}},
       20 * u,
       31 * u - 1,
       0,
       {{1, KeptReason::BlockedByPartition, 0, 0, 2}},
       false},
      // Moving the ESP down 1 MiB would write over its own sectors, and the
      // data partition fills the usable area: no stop-over fits.
      {"no room to stop over on the way",
       {{0, 'B', 6 * u, 40 * u - 1}, {1, 'E', 2 * u, 5 * u - 1}},
       0,
       0,
       0,
       {{1, KeptReason::NoStopOverRoom}},
       false,
       40 * u - 1},
      {"nothing fits in front of slot 0",
       {{0, 'B', 2 * u, 10 * u - 1}, {1, 'E', 12 * u, 14 * u - 1}},
       0,
       30 * u - 1,
       0,
       {{1, KeptReason::RoomTooSmall, 2 * u, 0}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> entries = Entries(c.parts);
    // Input reads only the room, margin and usable limits, so the expected moves, order and
    // remaining room stay empty. The 34 repeats the default because lastUsable can only be reached
    // by position after it.
    PlanCase pc{c.name, c.parts, c.roomSectors, c.roomLast, c.margin, {}, {}, 0, 0, 34, c.lastUsable};
    const TidyPlan plan = PlanTidy(Input(entries, pc));
    EXPECT_TRUE(plan.moves.empty());
    ASSERT_EQ(plan.kept.size(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(plan.kept[i].slot, c.kept[i].slot);
      EXPECT_EQ(int(plan.kept[i].reason), int(c.kept[i].reason));
      EXPECT_EQ(plan.kept[i].need, c.kept[i].need);
      EXPECT_EQ(plan.kept[i].room, c.kept[i].room);
      // Compared in every row, so a reason that names no blocking partition must leave this at its
      // default.
      EXPECT_EQ(plan.kept[i].blockingSlot, c.kept[i].blockingSlot);
    }
    EXPECT_EQ(plan.nothingFitsInFront, c.nothingFitsInFront);
  }
}

}  // namespace
}  // namespace quillet::test
