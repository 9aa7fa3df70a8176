// A table whose backup GPT is not where firmware looks for it (the drive's
// last LBA: a disk copied onto a bigger one, or a backup another tool wrote
// mid-disk), and a backup out of step with its primary. The plan names every
// write the run makes and counts it as a change; the tidy moves the backup
// to the last LBA, verified, before it writes the primary; and a kill at any
// write leaves a table firmware finds, whose partitions hold their bytes,
// that the same tidy run again finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

#include "child_process.h"
#include "cli_cases.h"
#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/text.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "json_text.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

using json = nlohmann::json;
using ull = unsigned long long;
constexpr auto M = MiBSectors;

// The ESP at 1 MiB and the data partition behind it: no partition moves.
const std::vector<std::string> kNothingToMove = {"-n", "1:1M:+4M",  "-t", "1:ef00", "-c", "1:esp",
                                                 "-n", "2:5M:+10M", "-t", "2:0700", "-c", "2:data"};
// Data first, the ESP behind it (it goes to 1 MiB), the recovery partition
// behind that (it goes into the room at the end, which a 24 MiB drive lacks).
const std::vector<std::string> kFrontAndTail = {"-n", "1:8M:+10M", "-t", "1:0700", "-c", "1:data",
                                                "-n", "2:18M:+2M", "-t", "2:ef00", "-c", "2:esp",
                                                "-n", "3:20M:+3M", "-t", "3:2700", "-c", "3:oem"};

// A 512-byte-sector image of `mib` MiB whose table sgdisk wrote with
// `layout`, each partition filled with bytes of its own.
std::unique_ptr<DiskImage> SgdiskImage(uint64_t mib, const std::vector<std::string>& layout) {
  auto img = std::make_unique<DiskImage>(mib << 20);
  std::vector<std::string> argv{"sgdisk"};
  argv.insert(argv.end(), layout.begin(), layout.end());
  argv.push_back(img->Path());
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Extent> extents = TableExtents(*img);
  for (size_t i = 0; i < extents.size(); ++i)
    img->FillPattern(extents[i].start, extents[i].end - extents[i].start + 1, uint32_t(31 + i));
  return img;
}

std::vector<uint8_t> Sector(const DiskImage& img, uint64_t lba) { return img.ReadSectors(lba, 1); }

// The backup header and entry array written anew at `lba` (its header's
// sector), the primary made to point there, the old backup header cleared:
// what a tool that writes the backup elsewhere than at the last LBA leaves.
void PlaceBackupAt(DiskImage& img, uint64_t lba) {
  const uint32_t ss = img.SectorSize();
  const uint64_t arraySectors = gpt::kArrayBytes / ss;
  const uint64_t oldLba = LoadLe64(Sector(img, 1).data() + gpt::kAlternateLbaOffset);
  std::vector<uint8_t> primary = Sector(img, 1);
  StoreLe64(primary.data() + gpt::kAlternateLbaOffset, lba);
  StoreLe64(primary.data() + gpt::kLastUsableLbaOffset, lba - arraySectors - 1);
  img.Write(ss, primary);
  img.FixPrimaryCrcs();
  std::vector<uint8_t> backup = Sector(img, 1);
  StoreLe64(backup.data() + gpt::kMyLbaOffset, lba);
  StoreLe64(backup.data() + gpt::kAlternateLbaOffset, 1);
  StoreLe64(backup.data() + gpt::kEntryLbaOffset, lba - arraySectors);
  StoreLe32(backup.data() + gpt::kHeaderCrcOffset, 0);
  StoreLe32(backup.data() + gpt::kHeaderCrcOffset, Crc32(backup.data(), 92));
  img.Write((lba - arraySectors) * ss, img.ReadSectors(2, arraySectors));
  img.Write(lba * ss, backup);
  img.Write(oldLba * ss, std::vector<uint8_t>(ss));
}

// One byte of the backup header at `lba` changed: its CRC no longer holds.
void BreakBackupHeader(const DiskImage& img, uint64_t lba) {
  std::vector<uint8_t> header = Sector(img, lba);
  header[gpt::kDiskGuidOffset] ^= 0xff;
  img.Write(lba * img.SectorSize(), header);
}

struct PlanCase {
  const char* name;
  std::function<std::unique_ptr<DiskImage>()> make;
  const char* found;    // the backup as the load finds it, in the plan's JSON words
  const char* reason;   // the plan's line for a backup out of step; nullptr when in step
  bool partitionsMove;  // besides what the run does with the backup
};
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

const PlanCase kPlanCases[] = {
    {"Grown",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       img->Grow(160ull << 20);
       return img;
     },
     "inStep", nullptr, false},
    // The recovery partition goes to the real end, which only the room
    // behind the old backup makes big enough.
    {"GrownWithMoves",
     [] {
       auto img = SgdiskImage(24, kFrontAndTail);
       img->Grow(160ull << 20);
       return img;
     },
     "inStep", nullptr, true},
    {"Grown4096",
     [] {
       auto img = std::make_unique<DiskImage>(24ull << 20, 4096);
       img->WriteGpt({{kEsp, M(1, 4096), M(5, 4096) - 1, "esp"}, {kBasicData, M(5, 4096), M(15, 4096) - 1, "data"}});
       img->FillPattern(M(1, 4096), M(14, 4096), 7);
       img->Grow(160ull << 20);
       return img;
     },
     "inStep", nullptr, false},
    {"BackupMidDisk",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       PlaceBackupAt(*img, M(20, 512) - 1);
       return img;
     },
     "inStep", nullptr, false},
    {"GrownBackupBroken",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       BreakBackupHeader(*img, img->LastLba());
       img->Grow(160ull << 20);
       return img;
     },
     "crcInvalid", text::kBackupGptCrcInvalid, false},
    {"BackupMissing",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       img->Write(img->LastLba() * 512, std::vector<uint8_t>(512));
       return img;
     },
     "missing", text::kBackupGptMissing, false},
    {"BackupCrcInvalid",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       BreakBackupHeader(*img, img->LastLba());
       return img;
     },
     "crcInvalid", text::kBackupGptCrcInvalid, false},
    // The backup as it stood before sgdisk renamed a partition: valid, but
    // not the primary's mirror.
    {"BackupOutOfStep",
     [] {
       auto img = SgdiskImage(24, kNothingToMove);
       const uint64_t arrayLba = img->LastLba() - 32;
       const std::vector<uint8_t> backup = img->ReadSectors(arrayLba, 33);
       EXPECT_EQ(RunCommand({"sgdisk", "-c", "2:renamed", img->Path()}).exitCode, 0);
       img->Write(arrayLba * 512, backup);
       return img;
     },
     "differs", text::kBackupGptDiffers, false},
};

std::vector<std::string> SectorSizeArgs(const DiskImage& img) {
  if (img.SectorSize() == 512) return {};
  return {"--sector-size", std::to_string(img.SectorSize())};
}

CommandResult CliOn(const DiskImage& img, std::vector<std::string> args) {
  const std::vector<std::string> size = SectorSizeArgs(img);
  args.insert(args.begin() + 1, size.begin(), size.end());
  args.push_back(img.Path());
  return Cli(args);
}

class GrownDiskPlan : public ::testing::TestWithParam<PlanCase> {};

// The plan names the backup's move or rewrite and counts it as a change;
// the tidy then does what it said, and the next plan finds nothing to do.
TEST_P(GrownDiskPlan, NamesEveryWriteOfTheRunAndTheTidyDoesIt) {
  const PlanCase& c = GetParam();
  const std::unique_ptr<DiskImage> img = c.make();
  const PartitionBytes before = SnapshotPartitions(*img);
  const uint64_t alternate = LoadLe64(Sector(*img, 1).data() + gpt::kAlternateLbaOffset);
  const uint64_t last = img->LastLba();
  const bool moves = alternate != last;
  const std::string moveLine = Format(text::kPlanBackupMove, ull(alternate), ull(last));
  const std::string rewriteLine =
      Format(text::kRepairPlanBackup, ull(last - gpt::kArrayBytes / img->SectorSize()), ull(last));

  const CommandResult plan = CliOn(*img, {"plan", "--margin", "0"});
  EXPECT_EQ(plan.exitCode, 0) << plan.out << plan.err;
  const auto has = [&plan](const std::string& line) { return plan.out.find(line + "\n") != std::string::npos; };
  EXPECT_EQ(has(moveLine), moves) << plan.out;
  EXPECT_EQ(has(rewriteLine), !moves) << plan.out;
  EXPECT_EQ(has(c.reason ? c.reason : text::kBackupGptMissing), c.reason != nullptr) << plan.out;
  EXPECT_FALSE(has(text::kPlanNoChange)) << plan.out;

  const CommandResult planJson = CliOn(*img, {"plan", "--json", "--margin", "0"});
  EXPECT_EQ(planJson.exitCode, 0) << planJson.err;
  const json j = ParsedJson(planJson.out);
  EXPECT_EQ(j["backup"], (json{{"from", moves ? alternate : last}, {"to", last}, {"found", c.found}}));
  EXPECT_EQ(j["changesDrive"], true);
  EXPECT_EQ(j["moves"].empty(), !c.partitionsMove);

  const CommandResult tidy = CliOn(*img, {"tidy", "--no-backup", "--yes", "--margin", "0"});
  EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
  EXPECT_EQ(tidy.err.find(text::kBackupRewritten) != std::string::npos, !moves) << tidy.err;
  const TableOnDisk table = ReadTable(*img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  EXPECT_EQ(table.entries, table.backupEntries);
  EXPECT_EQ(LoadLe64(Sector(*img, 1).data() + gpt::kAlternateLbaOffset), last);
  ExpectPartitionsIntact(*img, before);
  for (const json& m : j["moves"]) {
    bool found = false;
    for (const Extent& e : TableExtents(*img)) found |= e.start == m["to"].get<uint64_t>();
    EXPECT_TRUE(found) << "the plan's move " << m << " is not where the tidy put it";
  }
  if (img->SectorSize() == 512) {
    EXPECT_NE(ShellOutput("sgdisk -v " + img->Path()).find("No problems found"), std::string::npos);
  }

  const CommandResult again = CliOn(*img, {"plan", "--json", "--margin", "0"});
  EXPECT_EQ(again.exitCode, 3) << again.out;
  EXPECT_TRUE(ParsedJson(again.out)["backup"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Backup, GrownDiskPlan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A broken primary GPT that the valid backup at the last LBA rebuilds: the
// tidy rebuilds it first, so the plan names that write and is made from the
// drive as it will then read; the tidy then does what the plan said.
TEST(GrownDisk, APrimaryRebuiltFromTheBackupStandsInThePlan) {
  const std::unique_ptr<DiskImage> img = SgdiskImage(24, kFrontAndTail);
  const PartitionBytes before = SnapshotPartitions(*img);
  std::vector<uint8_t> header = Sector(*img, 1);
  header[gpt::kDiskGuidOffset] ^= 0xff;
  img->Write(512, header);
  const uint64_t last = img->LastLba();

  const CommandResult plan = Cli({"plan", "--margin", "0", img->Path()});
  EXPECT_EQ(plan.exitCode, 0) << plan.err;
  const std::string rebuildLine = Format(text::kRepairPlanPrimary, 33ull, ull(last)) + "\n";
  EXPECT_EQ(plan.out.substr(0, rebuildLine.size()), rebuildLine) << plan.out;
  EXPECT_NE(plan.err.find(text::kPrimaryBrokenBackupValid), std::string::npos) << plan.err;
  const json j = ParsedJson(Cli({"plan", "--json", "--margin", "0", img->Path()}).out);
  EXPECT_EQ(j["primary"], (json{{"rebuiltFrom", last}}));
  ASSERT_EQ(j["moves"].size(), 1u) << "the ESP goes to the front";

  const CommandResult tidy = Cli({"tidy", "--no-backup", "--yes", "--margin", "0", img->Path()});
  EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
  EXPECT_NE(tidy.err.find(text::kPrimaryRebuilt), std::string::npos) << tidy.err;
  const TableOnDisk table = ReadTable(*img);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  ExpectPartitionsIntact(*img, before);
  bool moved = false;
  for (const Extent& e : TableExtents(*img)) moved |= e.start == j["moves"][0]["to"].get<uint64_t>();
  EXPECT_TRUE(moved) << "the plan's move is not where the tidy put it";
  const CommandResult again = Cli({"plan", "--json", "--margin", "0", img->Path()});
  EXPECT_EQ(again.exitCode, 3) << again.out;
  EXPECT_TRUE(ParsedJson(again.out)["primary"].is_null());
}

// The run reads the backup again once it holds the drive: one no longer as
// the load found it, and so not as the plan shown said, means another
// program wrote the drive; nothing is written.
class BackupChangedAtTheQuestion : public ::testing::TestWithParam<bool> {};

TEST_P(BackupChangedAtTheQuestion, StopsTheRunBeforeItWrites) {
  const bool brokenAtLoad = GetParam();
  const std::unique_ptr<DiskImage> img = SgdiskImage(24, kNothingToMove);
  const uint64_t last = img->LastLba();
  const std::vector<uint8_t> good = Sector(*img, last);
  if (brokenAtLoad) BreakBackupHeader(*img, last);
  TestDialog d({img->Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  std::vector<uint8_t> changed;
  d.ui.whileAsking = [&] {
    if (brokenAtLoad)
      img->Write(last * 512, good);
    else
      BreakBackupHeader(*img, last);
    changed = img->Read(0, size_t(24) << 20);
  };
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.Clear();
  d.core.OnTidy();

  ASSERT_GE(d.ui.messages.size(), 2u);
  EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
  const std::string rewrite = Format(text::kRepairPlanBackup, ull(last - 32), ull(last));
  EXPECT_EQ(d.ui.messages[0].details.find(rewrite) != std::string::npos, brokenAtLoad) << d.ui.messages[0].details;
  EXPECT_EQ(d.ui.messages[1].text, text::kDriveChangedSinceLoad);
  EXPECT_EQ(img->Read(0, size_t(24) << 20), changed) << "the tidy wrote to the drive";
}

INSTANTIATE_TEST_SUITE_P(GrownDisk, BackupChangedAtTheQuestion, ::testing::Bool(), [](const auto& info) {
  return info.param ? "BrokenAtLoadRepairedAtTheQuestion" : "BrokenAtTheQuestion";
});

// Whether a read or write of the run reached into [first, end) (bytes).
bool Touches(const TracedCall& c, uint64_t first, uint64_t end) {
  return c.name != "fdatasync" && c.offset < end && first < c.offset + c.bytes;
}

// Firmware looks for the backup at the last LBA only: before the first
// write of the primary, the backup there is written, flushed and read back.
TEST(GrownDisk, TheLastLbaBackupIsVerifiedBeforeTheFirstPrimaryWrite) {
  const std::unique_ptr<DiskImage> img = SgdiskImage(24, kFrontAndTail);
  img->Grow(160ull << 20);
  const uint64_t ss = 512, last = img->LastLba();
  const uint64_t backupFirst = (last - 32) * ss, backupEnd = (last + 1) * ss;
  const uint64_t primaryFirst = ss, primaryEnd = 34 * ss;
  const TracedRun run =
      TraceReadsWritesAndFlushes({QUILLET_CLI, "tidy", "--no-backup", "--yes", "--margin", "0", img->Path()});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  const std::vector<TracedCall>& calls = run.calls;
  size_t backupWrite = calls.size(), flush = calls.size(), readBack = calls.size(), primaryWrite = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    const TracedCall& c = calls[i];
    if (primaryWrite == calls.size() && c.name == "pwrite64" && Touches(c, primaryFirst, primaryEnd)) primaryWrite = i;
    if (backupWrite == calls.size() && c.name == "pwrite64" && Touches(c, backupFirst, backupEnd)) backupWrite = i;
    if (backupWrite < i && flush == calls.size() && c.name == "fdatasync") flush = i;
    if (flush < i && readBack == calls.size() && c.name == "pread64" && Touches(c, backupFirst, backupEnd))
      readBack = i;
  }
  ASSERT_LT(primaryWrite, calls.size()) << "the primary was not written";
  EXPECT_LT(backupWrite, primaryWrite) << "the primary is written before the backup at the last LBA";
  EXPECT_LT(flush, primaryWrite) << "the backup at the last LBA is not flushed before the primary is written";
  EXPECT_LT(readBack, primaryWrite) << "the backup at the last LBA is not read back before the primary is written";
  EXPECT_NE(ShellOutput("sgdisk -v " + img->Path()).find("No problems found"), std::string::npos);
}

struct KillCase {
  const char* name;
  std::function<std::unique_ptr<DiskImage>()> make;
  bool onLoop;  // the run goes to a loop device with direct I/O
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// Data, the ESP behind it, the recovery partition behind that, as DiskImage
// writes them with `ss`-byte sectors; the drive grew from 24 to 160 MiB.
std::unique_ptr<DiskImage> GrownFrontAndTail(uint32_t ss) {
  auto img = std::make_unique<DiskImage>(24ull << 20, ss);
  img->WriteGpt({{kBasicData, M(8, ss), M(18, ss) - 1, "data"},
                 {kEsp, M(18, ss), M(20, ss) - 1, "esp"},
                 {kOem, M(20, ss), M(23, ss) - 1, "oem"}});
  img->FillPattern(M(8, ss), M(15, ss), 5);
  img->Grow(160ull << 20);
  return img;
}

const KillCase kKillCases[] = {
    {"Grown512",
     [] {
       auto img = SgdiskImage(24, kFrontAndTail);
       img->Grow(160ull << 20);
       return img;
     },
     false},
    {"GrownLoop4096", [] { return GrownFrontAndTail(4096); }, true},
    {"BackupMidDisk512",
     [] {
       auto img = SgdiskImage(24, kFrontAndTail);
       img->Grow(160ull << 20);
       PlaceBackupAt(*img, M(60, 512) - 1);
       return img;
     },
     false},
};

// A copy of `base` and the path the run opens: the copy itself or a loop
// device over it.
struct KillTarget {
  KillTarget(const KillCase& c, const DiskImage& base) : img(160ull << 20, base.SectorSize()) {
    CopyImage(base.Path(), img.Path());
    if (c.onLoop)
      loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.sectorSize = img.SectorSize(), .directIo = true});
  }
  const std::string& Path() const { return loop ? loop->Path() : img.Path(); }
  DiskImage img;
  std::unique_ptr<LoopDevice> loop;
};

class GrownDiskKilled : public ::testing::TestWithParam<KillCase> {};

// A SIGKILL at each write of the tidy of a drive whose backup is not at the
// last LBA, which moves the ESP to the front and the recovery partition to
// the real end: the table firmware loads (the primary when valid, else the
// backup at the last LBA) is there and places every partition on its bytes,
// and the tidy run again reaches the uninterrupted run's layout.
TEST_P(GrownDiskKilled, AKillAtEachWriteLeavesATableFirmwareFindsAndTheRerunFinishes) {
  const KillCase& c = GetParam();
  if (c.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  const std::unique_ptr<DiskImage> original = c.make();
  const PartitionBytes before = SnapshotPartitions(*original);
  // A loop device reports its own sector size.
  const uint32_t sizeOption = c.onLoop || original->SectorSize() == 512 ? 0u : original->SectorSize();
  const TidyArgs args{QUILLET_CLI, "0", false, sizeOption};

  TidyLayout uninterrupted;
  size_t writes = 0;
  {
    const KillTarget d(c, *original);
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, d.Path()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    uninterrupted = LayoutOf(args, d.Path(), d.img);
    uint64_t lastEnd = 0;
    for (const Extent& e : TableExtents(d.img)) lastEnd = std::max(lastEnd, e.end);
    EXPECT_GT(lastEnd, M(60, d.img.SectorSize())) << "the recovery partition does not go to the real end";
    writes = CountCalls(run.calls, "pwrite64");
    ASSERT_GT(writes, 0u);
  }
  int intact = 0, converged = 0;
  for (size_t k = 1; k <= writes; ++k) {
    const std::string where = "SIGKILL at write " + std::to_string(k);
    const KillTarget d(c, *original);
    const CommandResult r = RunCommand(UnderStrace(TidyArgv(args, d.Path()), {"pwrite64", Fault::Kill, k, 0, {}}));
    EXPECT_NE(r.exitCode, 0) << where << ": the run was not killed";
    const TableOnDisk table = ReadTable(d.img);
    const std::string lost = table.entries.empty() ? "no valid GPT" : WhereNotIntact(d.img, table.entries, before);
    EXPECT_EQ(lost, "") << where;
    intact += lost.empty();
    const std::string why = WhyNotConverged(args, d.Path(), d.img, uninterrupted, before);
    EXPECT_EQ(why, "") << where << ", run again";
    converged += why.empty();
  }
  std::cout << "[grown-disk kill] " << c.name << ": " << writes << " writes tried, " << intact << " intact, "
            << converged << " converged\n";
}

INSTANTIATE_TEST_SUITE_P(Backup, GrownDiskKilled, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
