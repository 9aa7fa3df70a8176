// A tidy killed, or failed with EIO, at any write or flush: the table that
// firmware loads (the primary GPT when valid, else the backup at the last
// LBA) describes every partition with its bytes, the exit status and its
// line say which table is on the drive, and a tidy run again reaches the
// layout of a run that was never interrupted. The faults are real: strace
// injects them into the real quillet-cli at the K-th pwrite64 or fdatasync,
// for every K the uninterrupted run reaches.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "disk_image.h"
#include "inspect/disk_layout.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

constexpr auto M = MiBSectors;

struct Scenario {
  const char* name;
  uint32_t sectorSize;
  uint64_t imageMiB;
  std::vector<GptPartition> parts;  // in slot order; empty: `sgdisk` writes the table
  std::vector<std::string> sgdisk;  // sgdisk's options, before the image's path
  const char* margin;
  bool moveBackup = false;
  uint64_t grownMiB = 0;   // the image grows to this after its table is written
  std::vector<int> moved;  // slots an uninterrupted run moves; the others keep their place
  bool onLoop = false;     // the tidy runs on a loop device with direct I/O
};

const Scenario kScenarios[] = {
    // The ESP at 2 MiB moves down to 1 MiB, onto most of itself, by way of a
    // stop-over in the free room behind the data partition.
    {"StopOver512",
     512,
     24,
     {{kBasicData, M(8, 512), M(16, 512) - 1, "data"}, {kEsp, M(2, 512), M(6, 512) - 1, "esp"}},
     {},
     "0",
     false,
     0,
     {1}},
    // The OEM partition moves into the room at the end (at least 100 MiB,
    // hence a sparse 136 MiB image), 2 MB short of it.
    {"TailMoveWithMargin512",
     512,
     136,
     {{kEsp, M(1, 512), M(3, 512) - 1, "esp"},
      {kBasicData, M(3, 512), M(12, 512) - 1, "data"},
      {kOem, M(12, 512), M(15, 512) - 1, "oem"}},
     {},
     "2",
     false,
     0,
     {2}},
    // A drive that grew from 24 to 128 MiB after sgdisk wrote its table, the
    // backup GPT moved to the new end: with a 100 MB margin the OEM
    // partition's new place, 23-27 MiB, covers the old backup GPT.
    {"GrownBackupCovered512",
     512,
     24,
     {},
     {"-n", "1:1M:+2M", "-t", "1:ef00", "-c", "1:esp", "-n", "2:3M:+12M", "-t", "2:0700", "-c", "2:data", "-n",
      "3:15M:+4M", "-t", "3:2700", "-c", "3:oem"},
     "100",
     true,
     128,
     {2}},
    // A full drive, grown by 1 MiB: the ESP's move onto its own sectors finds
    // no room for a stop-over anywhere and keeps its place, while the backup
    // GPT still moves to the new end.
    {"FullDriveNoStopOver512",
     512,
     24,
     {{kBasicData, M(8, 512), M(24, 512) - 34, "data"}, {kEsp, M(2, 512), M(6, 512) - 1, "esp"}},
     {},
     "0",
     true,
     25,
     {}},
    // The stop-over move on a loop device with 4096-byte sectors.
    {"StopOverLoop4096",
     4096,
     24,
     {{kBasicData, M(8, 4096), M(16, 4096) - 1, "data"}, {kEsp, M(2, 4096), M(7, 4096) - 1, "esp"}},
     {},
     "0",
     false,
     0,
     {1},
     true},
};

struct KillCase {
  const Scenario* scenario;
  const char* syscall;
  Fault fault;
};
void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.scenario->name << " " << c.syscall << " " << FaultName(c.fault);
}

std::vector<KillCase> Cases() {
  std::vector<KillCase> cases;
  for (const Scenario& sc : kScenarios)
    for (const char* syscall : {"pwrite64", "fdatasync"})
      for (Fault fault : {Fault::Kill, Fault::Eio})
        if (!sc.onLoop || fault == Fault::Kill) cases.push_back({&sc, syscall, fault});
  return cases;
}

// The drive before the tidy: its table, each partition filled with bytes of
// its own.
std::unique_ptr<DiskImage> MakeOriginal(const Scenario& sc) {
  auto img = std::make_unique<DiskImage>(sc.imageMiB << 20, sc.sectorSize);
  if (sc.parts.empty()) {
    std::vector<std::string> argv{"sgdisk"};
    argv.insert(argv.end(), sc.sgdisk.begin(), sc.sgdisk.end());
    argv.push_back(img->Path());
    const CommandResult r = RunCommand(argv);
    if (r.exitCode != 0) throw std::runtime_error("sgdisk failed: " + r.err);
  } else {
    img->WriteGpt(sc.parts);
  }
  const std::vector<Extent> extents = TableExtents(*img);
  for (size_t i = 0; i < extents.size(); ++i)
    img->FillPattern(extents[i].start, extents[i].end - extents[i].start + 1, uint32_t(101 + i));
  if (sc.grownMiB) img->Grow(sc.grownMiB << 20);
  return img;
}

// A copy of the original and the path the tidy opens: the copy itself or a
// loop device over it.
struct Drive {
  Drive(const Scenario& sc, const DiskImage& original) : img(sc.imageMiB << 20, sc.sectorSize) {
    CopyImage(original.Path(), img.Path());
    img.Grow((sc.grownMiB ? sc.grownMiB : sc.imageMiB) << 20);
    if (sc.onLoop)
      loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.sectorSize = sc.sectorSize, .directIo = true});
  }
  const std::string& Target() const { return loop ? loop->Path() : img.Path(); }
  DiskImage img;
  std::unique_ptr<LoopDevice> loop;
};

TidyArgs ArgsFor(const Scenario& sc) {
  return {QUILLET_CLI, sc.margin, sc.moveBackup, sc.onLoop ? 0u : sc.sectorSize == 512 ? 0u : sc.sectorSize};
}

// Whether the exit status and the lines on standard error tell the truth
// about the table now on the drive; empty when they do.
std::string WhyUntrue(const CommandResult& r, const DiskImage& img, const PartitionBytes& before,
                      const std::vector<uint8_t>& loaded, const std::vector<uint8_t>& final) {
  const TableOnDisk t = ReadTable(img);
  const auto says = [&r](const char* line) { return r.err.find(line) != std::string::npos; };
  switch (r.exitCode) {
    case 0:
      if (!t.primaryValid || !t.backupValid || t.entries != final || t.backupEntries != final)
        return "status 0, but the final table is not in both copies";
      return {};
    case 1:
      if (!says("Error: ")) return "status 1 without an Error line";
      if (t.entries != loaded) return "status 1, but the table firmware loads is not the one loaded: " + r.err;
      return {};
    case 5:
      if (says(text::kTablePrimaryNew))
        return t.primaryValid && t.entries == final ? "" : "says the new primary rules, but it does not";
      if (says(text::kTablePrimaryUncertain))
        return t.backupValid && t.backupEntries != final && WhereNotIntact(img, t.backupEntries, before).empty()
                   ? ""
                   : "says the backup is the table before and places the data, but it is not or does not";
      if (says(text::kTablePrimaryNewBackupUnfinished))
        return t.primaryValid && t.entries == final ? "" : "says the new primary rules, but it does not";
      // The backup's move is a step of its own, with the entries as loaded.
      if (says(text::kTableBackupNew))
        return t.backupValid && t.backupEntries == loaded ? "" : "says the moved backup is in place, but it is not";
      if (says(text::kTableBackupMoved))
        return t.primaryValid && t.backupValid && t.entries == loaded && t.backupEntries == loaded
                   ? ""
                   : "says the backup moved and the partitions did not, but the table differs";
      if (says(text::kTableIntermediate))
        return t.entries != loaded && t.entries != final ? "" : "says a stop-over table rules, but it does not";
      return "status 5 without a line saying which table rules: " + r.err;
    default:
      return "status " + std::to_string(r.exitCode) + ": " + r.err;
  }
}

// The slots (of `before`) whose partition, known by its unique GUID, starts
// elsewhere in `after`; the tidy may also put the entries in another order.
std::vector<int> MovedSlots(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  const auto id = [](const uint8_t* e) {
    return std::string(reinterpret_cast<const char*>(e + gpt::kUniqueGuidOffset), 16);
  };
  std::vector<int> moved;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* b = gpt::Entry(before.data(), slot);
    if (gpt::IsEmpty(b)) continue;
    for (int other = 0; other < gpt::kEntries; ++other) {
      const uint8_t* a = gpt::Entry(after.data(), other);
      if (!gpt::IsEmpty(a) && id(a) == id(b) && gpt::StartingLba(a) != gpt::StartingLba(b)) moved.push_back(slot);
    }
  }
  return moved;
}

class KillAnywhere : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillAnywhere, DataSurvivesStatusIsTrueAndARerunConverges) {
  const KillCase& kc = GetParam();
  const Scenario& sc = *kc.scenario;
  if (sc.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  const TidyArgs args = ArgsFor(sc);
  const std::unique_ptr<DiskImage> original = MakeOriginal(sc);
  const PartitionBytes before = SnapshotPartitions(*original);
  const std::vector<uint8_t> loaded = ReadTable(*original).entries;

  // The uninterrupted run: its layout, and how many calls it makes.
  TidyLayout uninterrupted;
  size_t calls = 0;
  {
    Drive d(sc, *original);
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, d.Target()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    uninterrupted = LayoutOf(args, d.Target(), d.img);
    EXPECT_EQ(MovedSlots(loaded, uninterrupted.entries), sc.moved) << "the moves of an uninterrupted run";
    ASSERT_EQ(WhereNotIntact(d.img, uninterrupted.entries, before), "");
    calls = CountCalls(run.calls, kc.syscall);
    ASSERT_GT(calls, 0u);
  }

  int intact = 0, truthful = 0, converged = 0;
  for (size_t k = 1; k <= calls; ++k) {
    Drive d(sc, *original);
    const std::string where = std::string(kc.syscall) + " " + FaultName(kc.fault) + " at call " + std::to_string(k);
    const CommandResult r = RunCommand(UnderStrace(TidyArgv(args, d.Target()), {kc.syscall, kc.fault, k, 0, {}}));
    const TableOnDisk table = ReadTable(d.img);
    const std::string lost = table.entries.empty() ? "no valid GPT" : WhereNotIntact(d.img, table.entries, before);
    EXPECT_EQ(lost, "") << where;
    intact += lost.empty();
    if (kc.fault == Fault::Eio) {
      const std::string untrue = WhyUntrue(r, d.img, before, loaded, uninterrupted.entries);
      EXPECT_EQ(untrue, "") << where;
      truthful += untrue.empty();
    }
    const std::string why = WhyNotConverged(args, d.Target(), d.img, uninterrupted, before);
    EXPECT_EQ(why, "") << where << ", run again";
    converged += why.empty();
  }
  std::cout << "[kill-anywhere] " << sc.name << " " << kc.syscall << " " << FaultName(kc.fault) << ": " << calls
            << " tried, " << intact << " intact, " << converged << " converged";
  if (kc.fault == Fault::Eio) std::cout << ", " << truthful << " truthful";
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Tidy, KillAnywhere, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.scenario->name) + "_" + info.param.syscall + "_" +
         (info.param.fault == Fault::Kill ? "Kill" : "Eio");
});

}  // namespace
}  // namespace quillet::test
