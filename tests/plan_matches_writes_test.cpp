// What `plan --json` names is what the tidy writes: every pwrite64 the real
// quillet-cli makes, traced with strace, lies in a place the plan named, and
// every place it named is written; every hole it punches into the image lies
// in a place the plan gives back, after the last write, and every such place
// is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "common/byte_order.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "json_text.h"
#include "temp_folder.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

using nlohmann::json;

// Bytes [begin, end) of the image.
struct Place {
  uint64_t begin;
  uint64_t end;
  std::string what;
};

struct Layout {
  const char* name;
  uint32_t sectorSize;
  std::function<std::unique_ptr<DiskImage>()> make;
  // What the plan must say besides the moves, so that each row shows the
  // decision it is there for.
  const char* decision;
  int exitCode;  // of the plan and of the tidy
};

std::ostream& operator<<(std::ostream& os, const Layout& l) { return os << l.name; }

// Data, an ESP the front move sends to the first 1 MiB boundary and an OEM
// partition the tail move sends to the end.
std::unique_ptr<DiskImage> FrontAndTail(uint32_t sectorSize, uint64_t sizeMiB = 128) {
  auto img = std::make_unique<DiskImage>(sizeMiB << 20, sectorSize);
  const uint64_t u = img->MiB(1);
  img->WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
  img->FillPattern(12 * u, 5 * u + 7, 1);
  img->FillPattern(18 * u, u + 100, 2);
  return img;
}

// Data, an ESP and an OEM partition up to the end of a 300 MiB drive.
std::unique_ptr<DiskImage> NoRoom() {
  auto img = std::make_unique<DiskImage>(300ull << 20);
  const uint64_t u = img->MiB(1);
  img->WriteGpt({{kBasicData, u, 101 * u - 1, "data"},
                 {kEsp, 101 * u, 151 * u - 1, "esp"},
                 {kOem, 151 * u, img->LastLba() - 33, "oem"}});
  return img;
}

// One byte of a header changed where its CRC covers it.
void BreakHeader(const DiskImage& img, uint64_t lba) {
  std::vector<uint8_t> header = img.ReadSectors(lba, 1);
  header[gpt::kDiskGuidOffset] ^= 0xff;
  img.Write(lba * img.SectorSize(), header);
}

const Layout kLayouts[] = {
    {"FrontAndTailMoves", 512, [] { return FrontAndTail(512); }, "newTable", 0},
    // An ESP at 2 MiB whose move to 1 MiB lands on its own sectors: it goes
    // by way of free room, with a table naming it in between.
    {"MoveByWayOfAStopOver", 512,
     [] {
       auto img = std::make_unique<DiskImage>(20ull << 20);
       const uint64_t u = img->MiB(1);
       img->WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 2 * u, 4 * u - 1, "esp"}});
       img->FillPattern(2 * u, 2 * u, 3);
       return img;
     },
     "stopOver", 0},
    {"BackupBeforeTheLastLba", 512,
     [] {
       auto img = FrontAndTail(512);
       img->Grow(200ull << 20);
       return img;
     },
     "backupMove", 0},
    {"BrokenBackupRewrittenFirst", 512,
     [] {
       auto img = FrontAndTail(512);
       BreakHeader(*img, img->LastLba());
       return img;
     },
     "backupRewrite", 0},
    {"BrokenPrimaryRebuiltFirst", 512,
     [] {
       auto img = FrontAndTail(512);
       BreakHeader(*img, 1);
       return img;
     },
     "primaryRebuild", 0},
    {"FourKSectors", 4096, [] { return FrontAndTail(4096); }, "newTable", 0},
    // The ESP already at 1 MiB: its move in place is still copied, and the
    // table rewritten.
    {"EspAlreadyInPlace", 512,
     [] {
       auto img = std::make_unique<DiskImage>(128ull << 20);
       const uint64_t u = img->MiB(1);
       img->WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, u, 6 * u - 1, "esp"}});
       return img;
     },
     "copiedInPlace", 0},
    // The ESP and the OEM partition behind the data, no room at the end:
    // nothing to do.
    {"NothingToDo", 512, [] { return NoRoom(); }, nullptr, 3},
    // The same grown by less than the room a move needs: the backup's move
    // alone, its table holding the entries as loaded.
    {"BackupMoveAlone", 512,
     [] {
       auto img = NoRoom();
       img->Grow(310ull << 20);
       return img;
     },
     "backupMove", 0},
};

uint64_t Lba(const json& v) { return v.get<uint64_t>(); }

// Sectors first..last of the image.
Place Sectors(uint64_t first, uint64_t last, uint32_t sectorSize, const std::string& what) {
  return {first * sectorSize, (last + 1) * sectorSize, what};
}

// A GPT copy the plan names: its header and its entry array.
void AddCopy(const json& copy, uint32_t sectorSize, const std::string& what, std::vector<Place>& places) {
  places.push_back(Sectors(Lba(copy["header"]), Lba(copy["header"]), sectorSize, what + " header"));
  places.push_back(Sectors(Lba(copy["array"]["first"]), Lba(copy["array"]["last"]), sectorSize, what + " array"));
}

// Every place the plan says the run writes.
std::vector<Place> PlacesNamed(const json& plan) {
  const uint32_t ss = plan["sectorSize"];
  std::vector<Place> places;
  for (const json& m : plan["moves"]) {
    places.push_back(Sectors(Lba(m["to"]), Lba(m["toLast"]), ss, "move of slot " + m["slot"].dump()));
    if (!m["via"].is_null())
      places.push_back(
          Sectors(Lba(m["via"]["first"]), Lba(m["via"]["last"]), ss, "stop-over of slot " + m["slot"].dump()));
  }
  for (const json& c : plan["copiedInPlace"])
    places.push_back(Sectors(Lba(c["first"]), Lba(c["last"]), ss, "copy in place of slot " + c["slot"].dump()));
  if (!plan["primaryRebuild"].is_null()) AddCopy(plan["primaryRebuild"]["primary"], ss, "rebuilt primary", places);
  if (!plan["backupRewrite"].is_null()) AddCopy(plan["backupRewrite"], ss, "rewritten backup", places);
  if (const json& move = plan["backupMove"]; !move.is_null()) {
    AddCopy(move["backup"], ss, "moved backup", places);
    AddCopy(move["primary"], ss, "primary of the backup's move", places);
    if (!move["oldHeaderCleared"].is_null())
      places.push_back(Sectors(Lba(move["oldHeaderCleared"]), Lba(move["oldHeaderCleared"]), ss, "old backup header"));
    if (move["protectiveMbrWritten"]) places.push_back(Sectors(0, 0, ss, "protective MBR"));
  }
  if (const json& table = plan["newTable"]; !table.is_null()) {
    AddCopy(table["primary"], ss, "new primary", places);
    AddCopy(table["backup"], ss, "new backup", places);
  }
  return places;
}

bool Inside(uint64_t begin, uint64_t end, const std::vector<Place>& places) {
  // Adjacent places count as one: a header and the array behind it may go in one write.
  std::vector<Place> sorted = places;
  std::sort(sorted.begin(), sorted.end(), [](const Place& a, const Place& b) { return a.begin < b.begin; });
  uint64_t reached = begin;
  for (const Place& p : sorted)
    if (p.begin <= reached && p.end > reached) reached = p.end;
  return reached >= end;
}

// The places of the calls named `name`.
std::vector<Place> CallPlaces(const std::vector<TracedCall>& calls, const std::string& name) {
  std::vector<Place> places;
  for (const TracedCall& c : calls)
    if (c.name == name) places.push_back({c.offset, c.offset + c.bytes, ""});
  return places;
}

bool Written(const Place& place, const std::vector<TracedCall>& calls) {
  return Inside(place.begin, place.end, CallPlaces(calls, "pwrite64"));
}

// Every place the plan says the run gives back to the image.
std::vector<Place> PlacesGivenBack(const json& plan) {
  const uint32_t ss = plan["sectorSize"];
  std::vector<Place> places;
  for (const json& r : plan["discard"]) places.push_back(Sectors(Lba(r["first"]), Lba(r["last"]), ss, "given back"));
  return places;
}

// The holes punched: each inside a place given back, all after the last
// write (the final table), a flush after them; and every place given back
// punched whole.
void ExpectDiscardsAsPlanned(const json& plan, const std::vector<TracedCall>& calls) {
  const std::vector<Place> givenBack = PlacesGivenBack(plan);
  size_t lastWrite = 0, lastDiscard = 0, lastFlush = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const TracedCall& c = calls[i];
    if (c.name == "pwrite64") lastWrite = i + 1;
    if (c.name == "fdatasync") lastFlush = i + 1;
    if (c.name != "fallocate") continue;
    lastDiscard = i + 1;
    EXPECT_TRUE(Inside(c.offset, c.offset + c.bytes, givenBack))
        << "a hole the plan does not name: bytes " << c.offset << " to " << c.offset + c.bytes << "\n"
        << plan;
  }
  for (const Place& p : givenBack)
    EXPECT_TRUE(Inside(p.begin, p.end, CallPlaces(calls, "fallocate")))
        << "bytes " << p.begin << " to " << p.end << " are not given back\n"
        << plan;
  if (lastDiscard == 0) return;
  EXPECT_GT(lastDiscard, lastWrite) << "a hole punched before the final table";
  EXPECT_GT(lastFlush, lastDiscard) << "no flush after the holes";
}

// Whether the plan makes the decision a row is there for; with none, that
// it changes nothing.
bool Shows(const json& plan, const char* decision) {
  if (!decision) return !plan["changesDrive"];
  if (decision == std::string("stopOver")) return plan["moves"].size() == 1 && !plan["moves"][0]["via"].is_null();
  return !plan[decision].is_null() && !plan[decision].empty();
}

class PlanMatchesWrites : public ::testing::TestWithParam<Layout> {};

TEST_P(PlanMatchesWrites, EveryWriteLiesWhereThePlanSaysAndEveryPlaceIsWritten) {
  const Layout& layout = GetParam();
  const std::unique_ptr<DiskImage> img = layout.make();
  const std::string sectorSize = std::to_string(layout.sectorSize);
  const CommandResult planRun = Cli({"plan", "--json", "--sector-size", sectorSize, "--margin", "0", img->Path()});
  ASSERT_EQ(planRun.exitCode, layout.exitCode) << planRun.err;
  const json plan = ParsedJson(planRun.out);
  ASSERT_TRUE(Shows(plan, layout.decision)) << plan;
  const std::vector<Place> places = PlacesNamed(plan);

  TempFolder folder;
  const TracedRun run =
      TraceWritesFlushesAndDiscards({QUILLET_CLI, "tidy", "--yes", "--sector-size", sectorSize, "--margin", "0",
                                     "--backup", folder.Path() + "/table.gpt", img->Path()});
  ASSERT_EQ(run.result.exitCode, layout.exitCode) << run.result.err;
  size_t writes = 0;
  for (const TracedCall& c : run.calls) {
    if (c.name != "pwrite64") continue;
    ++writes;
    EXPECT_TRUE(Inside(c.offset, c.offset + c.bytes, places))
        << "a write the plan does not name: bytes " << c.offset << " to " << c.offset + c.bytes << " (LBA "
        << c.offset / layout.sectorSize << ", " << c.bytes / layout.sectorSize << " sectors)\n"
        << plan;
  }
  for (const Place& p : places)
    EXPECT_TRUE(Written(p, run.calls)) << p.what << " (LBA " << p.begin / layout.sectorSize << " to "
                                       << p.end / layout.sectorSize - 1 << ") is not written\n"
                                       << plan;
  EXPECT_EQ(writes == 0, places.empty());
  ExpectDiscardsAsPlanned(plan, run.calls);
  // An image file: a run that moves a partition or the backup gives room back.
  EXPECT_EQ(plan["discard"].empty(), plan["moves"].empty() && plan["backupMove"].is_null()) << plan;
}

INSTANTIATE_TEST_SUITE_P(Tidy, PlanMatchesWrites, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
