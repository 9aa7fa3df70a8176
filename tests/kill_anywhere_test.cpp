// A tidy, or the undo of one, killed or failed with EIO at any write or
// flush: the table that firmware loads (the primary GPT when valid, else the
// backup at the last LBA) describes every partition with its bytes, the exit
// status and its line say which table is on the drive, and the same command
// run again reaches the layout of a run that was never interrupted. The faults are real: strace
// injects them into the real quillet-cli at the K-th pwrite64 or fdatasync,
// for every K the uninterrupted run reaches.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "child_process.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "terminal_run.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "tidy_scenario.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

constexpr auto M = MiBSectors;

// The ESP at 2 MiB moves down to 1 MiB, onto most of itself, by way of a
// stop-over in the free room behind the data partition.
std::vector<GptPartition> StopOverLayout(uint32_t ss, uint64_t espEndMiB) {
  return {{kBasicData, M(8, ss), M(16, ss) - 1, "data"}, {kEsp, M(2, ss), M(espEndMiB, ss) - 1, "esp"}};
}

// A drive that grew from 24 to 128 MiB after sgdisk wrote its table, the
// backup GPT moved to the new end: with a 100 MB margin the OEM partition's
// new place, 23-27 MiB, covers the old backup GPT. The ESP is sgdisk's
// partition `espNumber` at `espPlace`, the data partition the other of 1 and 2.
std::vector<std::string> GrownLayout(int espNumber, const std::string& espPlace) {
  const std::string e = std::to_string(espNumber), d = std::to_string(3 - espNumber);
  return {"-a", "1024",      "-n", e + ":" + espPlace, "-t", e + ":ef00", "-c", e + ":esp", "-n", d + ":3M:+12M",
          "-t", d + ":0700", "-c", d + ":data",        "-n", "3:15M:+4M", "-t", "3:2700",   "-c", "3:oem"};
}

// The drives whose backup GPT does not stand at the last LBA, tidied
// without --move-backup-to-end: firmware falls back only to the last LBA,
// so a valid copy must stand there before the primary is first written. A
// Windows disk copied onto one of 136 MiB keeps its backup 24 MiB in.
const TidyScenario kGrownNoBackupMove = {.name = "GrownNoBackupMove512",
                                         .sectorSize = 512,
                                         .imageMiB = 24,
                                         .sgdisk = WindowsLayout(false),
                                         .margin = "0",
                                         .grownMiB = 136,
                                         .moved = {1}};
// The backup GPT halfway into the drive, on a loop device with 4096-byte
// sectors.
const TidyScenario kMidDiskBackup = {.name = "MidDiskBackupLoop4096",
                                     .sectorSize = 4096,
                                     .imageMiB = 24,
                                     .parts = StopOverLayout(4096, 7),
                                     .margin = "0",
                                     .grownMiB = 48,
                                     .onLoop = true,
                                     .moved = {1}};

// The Windows disk copied onto a drive that had a table of its own:
// firmware meets that one's backup at the last LBA when the primary
// fails.
const TidyScenario kGrownOverFormerTable = {.name = "GrownOverFormerTable512",
                                            .sectorSize = 512,
                                            .imageMiB = 24,
                                            .sgdisk = WindowsLayout(false),
                                            .margin = "0",
                                            .grownMiB = 136,
                                            .formerBackupAtEnd = true,
                                            .moved = {1}};

const TidyScenario kScenarios[] = {
    {.name = "StopOver512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = StopOverLayout(512, 6),
     .margin = "0",
     .moved = {1}},
    // The OEM partition moves into the room at the end (at least 100 MiB,
    // hence a sparse 136 MiB image), 2 MB short of it.
    {.name = "TailMoveWithMargin512",
     .sectorSize = 512,
     .imageMiB = 136,
     .parts = {{kEsp, M(1, 512), M(3, 512) - 1, "esp"},
               {kBasicData, M(3, 512), M(12, 512) - 1, "data"},
               {kOem, M(12, 512), M(15, 512) - 1, "oem"}},
     .margin = "2",
     .moved = {2}},
    {.name = "GrownBackupCovered512",
     .sectorSize = 512,
     .imageMiB = 24,
     .sgdisk = GrownLayout(1, "1M:+2M"),
     .margin = "100",
     .grownMiB = 128,
     .moveBackup = true,
     .moved = {2}},
    // A full drive, grown by 1 MiB: the ESP's move onto its own sectors finds
    // no room for a stop-over anywhere and keeps its place, while the backup
    // GPT still moves to the new end.
    {.name = "FullDriveNoStopOver512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = {{kBasicData, M(8, 512), M(24, 512) - 34, "data"}, {kEsp, M(2, 512), M(6, 512) - 1, "esp"}},
     .margin = "0",
     .grownMiB = 25,
     .moveBackup = true},
    // The stop-over move on a loop device with 4096-byte sectors.
    {.name = "StopOverLoop4096",
     .sectorSize = 4096,
     .imageMiB = 24,
     .parts = StopOverLayout(4096, 7),
     .margin = "0",
     .onLoop = true,
     .moved = {1}},
    // The undo of the stop-over move: the ESP goes back up onto most of its
    // current sectors, so its data moves, by way of a stop-over again.
    {.name = "UndoStopOver512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = StopOverLayout(512, 6),
     .margin = "0",
     .undo = true,
     .moved = {1}},
    {.name = "UndoStopOverLoop4096",
     .sectorSize = 4096,
     .imageMiB = 24,
     .parts = StopOverLayout(4096, 7),
     .margin = "0",
     .onLoop = true,
     .undo = true,
     .moved = {1}},
    // The undo on the grown drive: the ESP (1.5-2.5 MiB, moved down onto its
    // own sectors) moves back by way of a stop-over, the OEM partition over
    // the old backup GPT goes back with no data moved, and the backup GPT
    // stays at the last LBA.
    {.name = "UndoGrownBackupCovered512",
     .sectorSize = 512,
     .imageMiB = 24,
     .sgdisk = GrownLayout(2, "1536K:+1M"),
     .margin = "100",
     .grownMiB = 128,
     .moveBackup = true,
     .undo = true,
     .moved = {1, 2}},
    // The undo of the stop-over move on a drive that grew, tidied with the
    // backup GPT left at the old end: the undo moves the backup to the last
    // LBA before any primary it writes.
    {.name = "UndoGrownBackupLeftAtTheOldEnd512",
     .sectorSize = 512,
     .imageMiB = 24,
     .parts = StopOverLayout(512, 6),
     .margin = "0",
     .grownMiB = 64,
     .undo = true,
     .moved = {1}},
    // Those two, and the undo of their tidy.
    kGrownNoBackupMove,
    UndoOf(kGrownNoBackupMove, "UndoGrownNoBackupMove512"),
    kMidDiskBackup,
    UndoOf(kMidDiskBackup, "UndoMidDiskBackupLoop4096"),
    kGrownOverFormerTable,
    UndoOf(kGrownOverFormerTable, "UndoGrownOverFormerTable512"),
};

struct KillCase {
  const TidyScenario* scenario;
  const char* syscall;
  Fault fault;
};
void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.scenario->name << " " << c.syscall << " " << FaultName(c.fault);
}

std::vector<KillCase> Cases() {
  std::vector<KillCase> cases;
  for (const TidyScenario& sc : kScenarios)
    for (const char* syscall : {"pwrite64", "fdatasync"})
      for (Fault fault : {Fault::Kill, Fault::Eio})
        if (!sc.onLoop || fault == Fault::Kill) cases.push_back({&sc, syscall, fault});
  return cases;
}

// A copy of `base` and the path the run opens: the copy itself or a loop
// device over it.
struct Drive {
  Drive(const TidyScenario& sc, const DiskImage& base) : img(sc.DriveMiB() << 20, sc.sectorSize) {
    CopyImage(base.Path(), img.Path());
    img.Grow(sc.DriveMiB() << 20);
    if (sc.onLoop)
      loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.sectorSize = sc.sectorSize, .directIo = true});
  }
  const std::string& Target() const { return loop ? loop->Path() : img.Path(); }
  DiskImage img;
  std::unique_ptr<LoopDevice> loop;
};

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

// Where a scenario's interrupted runs start: the drive as made, or, for an
// undo, the drive an uninterrupted tidy left, with the table saved before it.
struct ScenarioStart {
  ScenarioStart(const TidyScenario& sc, const DiskImage& original) : base(&original) {
    if (sc.undo) {
      tidied = std::make_unique<Drive>(sc, original);
      TidyBeforeUndo(sc, tidied->Target(), savedTable.path);
      base = &tidied->img;
    }
    args = ScenarioArgs(sc, sc.undo ? savedTable.path : std::string());
    loaded = ReadTable(*base).entries;
  }
  const TempFile savedTable;
  const DiskImage* base;
  std::unique_ptr<Drive> tidied;
  TidyArgs args;
  std::vector<uint8_t> loaded;  // the entries the runs find
};

class KillAnywhere : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillAnywhere, DataSurvivesStatusIsTrueAndARerunConverges) {
  const KillCase& kc = GetParam();
  const TidyScenario& sc = *kc.scenario;
  if (sc.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  const std::unique_ptr<DiskImage> original = MakeScenarioImage(sc);
  const PartitionBytes before = SnapshotPartitions(*original);
  const std::vector<uint8_t> untidied = ReadTable(*original).entries;

  // An undo starts from the drive an uninterrupted tidy left, and must move
  // data back: the saved table does not describe the tidied drive's data.
  const ScenarioStart start(sc, *original);
  if (sc.undo) {
    EXPECT_EQ(MovedSlots(untidied, start.loaded), sc.moved) << "the moves of the tidy";
    ASSERT_NE(WhereNotIntact(*start.base, untidied, before), "") << "the undo has no data to move";
  }
  const DiskImage* base = start.base;
  const TidyArgs& args = start.args;
  const std::vector<uint8_t>& loaded = start.loaded;

  // The uninterrupted run: its layout, and how many calls it makes.
  TidyLayout uninterrupted;
  size_t calls = 0;
  {
    Drive d(sc, *base);
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, d.Target()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    uninterrupted = LayoutOf(args, d.Target(), d.img);
    if (sc.undo)
      EXPECT_TRUE(uninterrupted.entries == untidied) << "the undo puts back the table as saved";
    else
      EXPECT_EQ(MovedSlots(loaded, uninterrupted.entries), sc.moved) << "the moves of an uninterrupted run";
    ASSERT_EQ(WhereNotIntact(d.img, uninterrupted.entries, before), "");
    calls = CountCalls(run.calls, kc.syscall);
    ASSERT_GT(calls, 0u);
  }

  int intact = 0, truthful = 0, converged = 0;
  for (size_t k = 1; k <= calls; ++k) {
    Drive d(sc, *base);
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
            << " tried, " << intact << " intact (" << Percent(intact, int(calls)) << "), " << converged
            << " converged (" << Percent(converged, int(calls)) << ")";
  if (kc.fault == Fault::Eio) std::cout << ", " << truthful << " truthful (" << Percent(truthful, int(calls)) << ")";
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Tidy, KillAnywhere, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.scenario->name) + "_" + info.param.syscall + "_" +
         (info.param.fault == Fault::Kill ? "Kill" : "Eio");
});

// An interrupt at any write of a tidy or an undo on a terminal: the run
// stops at its next safe point with status 6 and a line that says which
// table rules, both GPT copies valid and every partition intact where they
// place it; once past the last safe point the run finishes and the
// interrupt then ends the program, as it always did. Run again, the command
// reaches the layout of a run that was never interrupted.
struct StopCase {
  const TidyScenario* scenario;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.scenario->name; }

using StopAnywhereKilled = ::testing::TestWithParam<StopCase>;

// Whether a stopped run's lines tell the truth about the table now on the
// drive; empty when they do.
std::string WhyStopUntrue(const std::string& shown, const TidyScenario& sc, const DiskImage& img,
                          const std::vector<uint8_t>& loaded, const std::vector<uint8_t>& final) {
  const auto says = [&shown](const char* line) { return shown.find(line) != std::string::npos; };
  if (!says(sc.undo ? text::kUndoStopped : text::kTidyStopped)) return "no line that the run stopped: " + shown;
  const TableOnDisk t = ReadTable(img);
  if (!t.primaryValid || !t.backupValid || t.entries != t.backupEntries)
    return "stopped with the GPT copies not both valid and alike";
  if (says(text::kTableAsLoaded)) return t.entries == loaded ? "" : "says the table is as loaded, but it is not";
  if (says(text::kTableBackupMoved)) return t.entries == loaded ? "" : "says the partitions did not move, but they did";
  if (says(text::kTableIntermediate))
    return t.entries != loaded && t.entries != final ? "" : "says a stop-over table rules, but it does not";
  return "stopped without a line saying which table rules: " + shown;
}

TEST_P(StopAnywhereKilled, AnInterruptAtAnyWriteStopsAtASafePointAndARerunConverges) {
  if (const std::string why = TerminalRun::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const TidyScenario& sc = *GetParam().scenario;
  if (sc.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  const std::unique_ptr<DiskImage> original = MakeScenarioImage(sc);
  const PartitionBytes before = SnapshotPartitions(*original);
  const std::vector<uint8_t> untidied = ReadTable(*original).entries;
  const ScenarioStart start(sc, *original);
  const DiskImage* base = start.base;
  const TidyArgs& args = start.args;
  const std::vector<uint8_t>& loaded = start.loaded;

  TidyLayout uninterrupted;
  size_t writes = 0;
  {
    Drive d(sc, *base);
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, d.Target()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    uninterrupted = LayoutOf(args, d.Target(), d.img);
    writes = CountCalls(run.calls, "pwrite64");
    ASSERT_GT(writes, 0u);
  }

  int stopped = 0, finished = 0;
  for (size_t k = 1; k <= writes; ++k) {
    Drive d(sc, *base);
    const std::string where = "SIGINT at pwrite64 call " + std::to_string(k);
    TerminalRun run(UnderStrace(TidyArgv(args, d.Target()), {"pwrite64", Fault::Sigint, k, 0, {}}));
    const int status = run.Process().Wait();
    run.ReadToTheEnd();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 6) {
      EXPECT_EQ(finished, 0) << where << ": stopped after an earlier interrupt let the run finish";
      EXPECT_EQ(WhyStopUntrue(run.Shown(), sc, d.img, loaded, uninterrupted.entries), "") << where;
      ++stopped;
    } else {
      // Past the last safe point: the run finished, then the interrupt
      // ended the program.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << where << ": wait status " << status << "\n"
                                                                     << run.Shown();
      const TableOnDisk t = ReadTable(d.img);
      EXPECT_TRUE(t.primaryValid && t.backupValid && t.entries == uninterrupted.entries &&
                  t.backupEntries == uninterrupted.entries)
          << where << ": ended by the interrupt without the final table";
      ++finished;
    }
    const TableOnDisk table = ReadTable(d.img);
    EXPECT_EQ(table.entries.empty() ? "no valid GPT" : WhereNotIntact(d.img, table.entries, before), "") << where;
    EXPECT_EQ(WhyNotConverged(args, d.Target(), d.img, uninterrupted, before), "") << where << ", run again";
  }
  // A run that only moves the backup GPT has no safe point after its first
  // write, its one table write; one that moves data stops at some.
  if (!sc.moved.empty()) {
    EXPECT_GT(stopped, 0) << "no interrupt stopped the run";
  }
  std::cout << "[stop-anywhere] " << sc.name << ": " << writes << " writes, " << stopped << " stopped, " << finished
            << " finished\n";
}

INSTANTIATE_TEST_SUITE_P(Tidy, StopAnywhereKilled, ::testing::ValuesIn([] {
                           std::vector<StopCase> scenarios;
                           for (const TidyScenario& sc : kScenarios) scenarios.push_back({&sc});
                           return scenarios;
                         }()),
                         [](const auto& info) { return std::string(info.param.scenario->name); });

// A second interrupt while the run is already stopping prints that it is,
// and the run still ends stopped: here each flush from the first on brings
// one, the first at the flush of the stop-over's data.
TEST(StopAnywhereKilled, ASecondInterruptSaysTheRunIsAlreadyStopping) {
  if (const std::string why = TerminalRun::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const TidyScenario& sc = kScenarios[0];
  const std::unique_ptr<DiskImage> original = MakeScenarioImage(sc);
  const PartitionBytes before = SnapshotPartitions(*original);
  Drive d(sc, *original);
  const TidyArgs args = ScenarioArgs(sc, {});
  TerminalRun run(UnderStrace(TidyArgv(args, d.Target()), {"fdatasync", Fault::Sigint, 1, 0, {}, 1}));
  const int status = run.Process().Wait();
  run.ReadToTheEnd();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << "wait status " << status << "\n" << run.Shown();
  const std::string& shown = run.Shown();
  const size_t stopping = shown.find(text::kStopping);
  ASSERT_NE(stopping, std::string::npos) << shown;
  EXPECT_NE(shown.find(text::kAlreadyStopping, stopping), std::string::npos) << shown;
  EXPECT_NE(shown.find(text::kTidyStopped), std::string::npos) << shown;
  const TableOnDisk table = ReadTable(d.img);
  EXPECT_EQ(WhereNotIntact(d.img, table.entries, before), "");
}

}  // namespace
}  // namespace quillet::test
