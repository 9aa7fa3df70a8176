// Moves onto a partition's own sectors, failing at every drive call in turn.
// With free room the move stops over there and a table naming the stop-over
// is committed in between; without it the partition keeps its place, since
// a move in place loses data when it is cut short. Every failure leaves each
// partition that the valid table lists holding its bytes, and running the
// tidy again finishes the job.
#include <gtest/gtest.h>

#include <cstring>

#include "common/text.h"
#include "disk_image.h"
#include "plan/tidy_preview.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors
constexpr uint64_t kEspSectors = 4 * u + 7;

struct Layout {
  const char* name;
  uint64_t imageMiB;
  uint64_t dataEnd;  // 0: up to the last usable LBA
  std::vector<Extent> after;
};

// Data from 8 MiB; an ESP at 2 MiB that the front move sends down 1 MiB,
// onto itself. With data ending at 12 MiB of 20 there is room for a
// stop-over; with data up to the backup GPT there is none.
const Layout kStaged{"Staged", 20, 12 * u - 1, {{1, u, u + kEspSectors - 1}, {0, 8 * u, 12 * u - 1}}};
const Layout kNoRoom{"NoRoom", 12, 0, {}};

void MakeImage(DiskImage& img, const Layout& layout) {
  const uint64_t dataEnd = layout.dataEnd ? layout.dataEnd : img.LastLba() - 33;
  img.WriteGpt({{kBasicData, 8 * u, dataEnd, "data"}, {kEsp, 2 * u, 2 * u + kEspSectors - 1, "esp"}});
  img.FillPattern(8 * u, 64, 1);  // the data partition's bytes matter only where a move could touch them
  img.FillPattern(dataEnd - 63, 64, 2);
  img.FillPattern(2 * u, kEspSectors, 3);
}

std::vector<std::string> Tidy(TestDialog& d) {
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.Clear();
  d.core.OnTidy();
  return d.ui.Texts();
}

struct Sweep {
  const Layout* layout;
  DriveFault::Kind kind;
  DriveCall call;
};

std::string NameOf(const Sweep& sweep) {
  static const char* const kCalls[] = {"OpenRead", "OpenReadWrite", "Geometry", "Length",
                                       "Position", "Read",          "Write",    "Flush"};
  const char* kind = sweep.kind == DriveFault::Kind::Fail      ? "Fail"
                     : sweep.kind == DriveFault::Kind::Corrupt ? "Corrupt"
                                                               : "Partial";
  return std::string(sweep.layout->name) + kind + kCalls[int(sweep.call)];
}

std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) { return NameOf(info.param); }
void PrintTo(const Sweep& sweep, std::ostream* out) { *out << NameOf(sweep); }

class FailureAtEveryCall : public ::testing::TestWithParam<Sweep> {};

// The nth call of one kind fails, for every n the run reaches. Afterwards
// the partitions are intact where the valid table says, and a second tidy
// (after loading the drive again, as a user would) ends with the partitions
// in their new places, intact.
TEST_P(FailureAtEveryCall, LosesNothingAndASecondRunFinishes) {
  const Sweep& sweep = GetParam();
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth));
    DiskImage img(sweep.layout->imageMiB << 20, 512, Backing::Memory);
    MakeImage(img, *sweep.layout);
    const PartitionBytes before = SnapshotPartitions(img);
    {
      TestDialog d(img);
      d.core.OnInitDialog();
      ASSERT_TRUE(d.tidyEnabled());
      d.faulty.Arm({sweep.call, nth, sweep.kind, EIO});
      const std::vector<std::string> texts = Tidy(d);
      if (!d.faulty.Fired()) {
        EXPECT_EQ(texts, (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
        EXPECT_GT(nth, 1) << "the fault hit nothing";
        return;
      }
      ASSERT_GE(texts.size(), 2u);
      // A fault in the reload after the new table still ends as done.
      if (texts.back() != text::kTidyDone) {
        EXPECT_EQ(d.ui.messages.back().caption, text::kCaptionError);
      }
      ExpectPartitionsIntact(img, before);
      if (::testing::Test::HasFailure()) return;
      // A primary table written in part fails its CRC: firmware and the
      // kernel use the backup, which names intact data (checked above), and
      // the tool shows the drive only once a partitioning tool has repaired it.
      if (!ReadTable(img).primaryValid) continue;
    }
    TestDialog again(img);
    again.core.OnInitDialog();
    if (again.tidyEnabled()) Tidy(again);
    EXPECT_EQ(TableExtents(img), sweep.layout->after);
    ExpectPartitionsIntact(img, before);
    if (::testing::Test::HasFailure()) return;
  }
}

std::vector<Sweep> Sweeps() {
  using K = DriveFault::Kind;
  using C = DriveCall;
  std::vector<Sweep> out;
  for (const Layout* layout : {&kStaged})
    for (const auto& [kind, call] : {std::pair{K::Fail, C::Position},
                                     {K::Fail, C::Read},
                                     {K::Fail, C::Write},
                                     {K::Fail, C::Flush},
                                     {K::Corrupt, C::Read},
                                     {K::Partial, C::Write}})
      out.push_back({layout, kind, call});
  return out;
}

INSTANTIATE_TEST_SUITE_P(OwnSectorsMove, FailureAtEveryCall, ::testing::ValuesIn(Sweeps()), SweepName);

// The stop-over lies in the free room at the end, clear of both places of
// the ESP; a failure in the second hop leaves a table that names it, which
// the dialog then shows, and a second tidy from there finishes the move.
TEST(OwnSectorsMove, FailureInTheSecondHopLeavesATableNamingTheStopOver) {
  DiskImage img(20ull << 20, 512, Backing::Memory);
  MakeImage(img, kStaged);
  const PartitionBytes before = SnapshotPartitions(img);
  TestDialog d(img);
  d.core.OnInitDialog();
  // The first write to the destination: the first chunk of the second hop,
  // after the first hop and both copies of the table in between.
  d.faulty.Arm(DriveFault::On(DriveCall::Write, DriveArea::Sectors(u, u + kEspSectors - 1)));
  const std::vector<std::string> texts = Tidy(d);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], Format(text::kWritePartitionFailed, std::strerror(EIO)) + "\n" + text::kTableIntermediate +
                          d.SavedTableLine());
  const TableOnDisk table = ReadTable(img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  const std::vector<Extent> extents = TableExtents(img);
  ASSERT_EQ(extents.size(), 2u);
  const Extent stop = extents[1];
  EXPECT_EQ(stop.slot, 1);
  EXPECT_GE(stop.start, 12 * u);
  EXPECT_EQ(stop.start % u, 0u);
  EXPECT_LT(stop.end, img.LastLba() - 32);
  ExpectPartitionsIntact(img, before);
  EXPECT_NE(d.report().find(Format("%llu,%llu", static_cast<unsigned long long>(stop.start),
                                   static_cast<unsigned long long>(stop.end))),
            std::string::npos)
      << d.report();
  ASSERT_TRUE(d.tidyEnabled());
  d.faulty.Disarm();
  EXPECT_EQ(Tidy(d).back(), text::kTidyDone);
  EXPECT_EQ(TableExtents(img), kStaged.after);
  ExpectPartitionsIntact(img, before);
}

// Another program writes into free sectors the ESP's move has copied to, at
// one moment of the run each: the run stops before it relies on them, the
// table names intact data, and the message says where each part lies. The
// ESP is three chunks: two of 4096 sectors and one of 7.
struct Meddling {
  const char* name;
  // When: the call of the run the other program's write comes before.
  DriveFault (*when)(uint64_t stopOver);
  std::vector<uint64_t> stopOverChunksWritten;
  std::vector<uint64_t> sourceChunksWritten;
  // The message and its lines, from the stop-over's first LBA.
  std::string (*said)(uint64_t stopOver);
  bool tableNamesSource;  // else the stop-over
};
void PrintTo(const Meddling& m, std::ostream* out) { *out << m.name; }

using ull = unsigned long long;
constexpr uint64_t kChunk = 4096;
constexpr uint64_t kSource = 2 * u, kDestination = u;

std::string Part(uint64_t first, uint64_t last, uint64_t at) {
  return Format(text::kPartLiesAt, 1, "esp", ull(first), ull(last), ull(at + first), ull(at + last));
}
std::string Whole(uint64_t at) { return Format(text::kDataLiesAt, 1, "esp", ull(at), ull(at + kEspSectors - 1)); }

// The first read of the stop-over once a table naming it is written: the
// check before the second hop.
DriveFault BeforeTheCheck(uint64_t stopOver) {
  return DriveFault::On(DriveCall::Read, DriveArea::Sectors(stopOver, stopOver + kEspSectors - 1))
      .After(DriveCall::Write, DriveArea::Sectors(1, 1));
}
// The second write to the destination: its first chunk is written, the
// next is read and checked.
DriveFault AtTheSecondChunk(uint64_t) {
  return DriveFault::On(DriveCall::Write, DriveArea::Sectors(kDestination, kDestination + kEspSectors - 1), 2);
}
// The first read of the destination once the second hop wrote there: every
// chunk is written, the verification begins.
DriveFault AtTheVerification(uint64_t) {
  const DriveArea destination = DriveArea::Sectors(kDestination, kDestination + kEspSectors - 1);
  return DriveFault::On(DriveCall::Read, destination).After(DriveCall::Write, destination);
}

const Meddling kMeddlings[] = {
    {"StopOverBetweenTheHops",
     BeforeTheCheck,
     {1},
     {},
     [](uint64_t) { return std::string(text::kStopOverChanged) + "\n" + Whole(kSource); },
     true},
    {"StopOverAndSourceBetweenTheHops",
     BeforeTheCheck,
     {0},
     {1},
     [](uint64_t stop) {
       return std::string(text::kStopOverAndSourceChanged) + "\n" + Part(0, kChunk - 1, kSource) + "\n" +
              Part(kChunk, kEspSectors - 1, stop);
     },
     false},
    {"StopOverInTheSecondHop",
     AtTheSecondChunk,
     {2},
     {},
     [](uint64_t) {
       return std::string(text::kMovedDataChanged) + "\n" + Part(0, 2 * kChunk - 1, kDestination) + "\n" +
              Part(2 * kChunk, kEspSectors - 1, kSource);
     },
     false},
    {"StopOverInTheVerification",
     AtTheVerification,
     {1},
     {},
     [](uint64_t) { return std::string(text::kMovedDataChanged) + "\n" + Whole(kDestination); },
     false},
};

class OtherWriter : public ::testing::TestWithParam<Meddling> {};

TEST_P(OtherWriter, StopsAndSaysWhereTheDataLies) {
  const Meddling& c = GetParam();
  DiskImage img(20ull << 20, 512, Backing::Memory);
  MakeImage(img, kStaged);
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<uint8_t> esp = img.ReadSectors(kSource, kEspSectors);
  TestDialog d(img);
  d.core.OnInitDialog();
  const TidyPreview preview = PreviewTidy(d.state(), 0);
  ASSERT_EQ(preview.plan.moves.size(), 1u);
  ASSERT_TRUE(preview.plan.moves[0].stopOver);
  const uint64_t stop = *preview.plan.moves[0].stopOver;
  const auto scribble = [&img](uint64_t lba) { img.Write(lba * 512 + 100, std::vector<uint8_t>(512, 0xEE)); };
  d.faulty.Arm(c.when(stop).Meanwhile([&] {
    for (uint64_t chunk : c.stopOverChunksWritten) scribble(stop + chunk * kChunk);
    for (uint64_t chunk : c.sourceChunksWritten) scribble(kSource + chunk * kChunk);
  }));
  const std::vector<std::string> texts = Tidy(d);
  ASSERT_TRUE(d.faulty.Fired());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], c.said(stop) + "\n" + text::kTableIntermediate + d.SavedTableLine());
  const TableOnDisk table = ReadTable(img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  const std::vector<Extent> extents = TableExtents(img);
  ASSERT_EQ(extents.size(), 2u);
  EXPECT_EQ(extents[1].start, c.tableNamesSource ? kSource : stop);
  if (c.tableNamesSource) {
    ExpectPartitionsIntact(img, before);
    // The drive as loaded again offers the tidy, which finishes the job.
    TestDialog again(img);
    again.core.OnInitDialog();
    ASSERT_TRUE(again.tidyEnabled());
    EXPECT_EQ(Tidy(again).back(), text::kTidyDone);
    EXPECT_EQ(TableExtents(img), kStaged.after);
    EXPECT_TRUE(img.ReadSectors(kDestination, kEspSectors) == esp);
  }
}

INSTANTIATE_TEST_SUITE_P(OwnSectorsMove, OtherWriter, ::testing::ValuesIn(kMeddlings),
                         [](const auto& info) { return std::string(info.param.name); });

// Without room for a stop-over the ESP keeps its place: the plan says why,
// and the tidy writes nothing.
TEST(OwnSectorsMove, WithoutStopOverRoomThePartitionKeepsItsPlace) {
  DiskImage img(12ull << 20, 512, Backing::Memory);
  MakeImage(img, kNoRoom);
  const std::vector<uint8_t> before = img.Read(0, 12u << 20);
  TestDialog d(img);
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  const TidyPreview preview = PreviewTidy(d.state(), 0);
  EXPECT_TRUE(preview.plan.moves.empty());
  ASSERT_EQ(preview.plan.kept.size(), 1u);
  EXPECT_EQ(preview.plan.kept[0].slot, 1);
  EXPECT_EQ(preview.plan.kept[0].reason, KeptReason::NoStopOverRoom);
  const std::vector<std::string> texts = Tidy(d);
  EXPECT_EQ(texts, (std::vector<std::string>{text::kConfirmTidy, text::kNothingChanged}));
  EXPECT_EQ(img.Read(0, 12u << 20), before);
}

}  // namespace
}  // namespace quillet::test
