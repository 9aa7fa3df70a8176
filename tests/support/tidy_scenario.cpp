/*
 * Turns a TidyScenario into a drive and the command lines run on it. MakeScenarioImage writes the
 * table and the partitions' bytes at the original size and only then grows the image. ScenarioArgs
 * derives the arguments from the same scenario, and TidyBeforeUndo adapts them so that its tidy
 * leaves the saved table an undo starts from.
 */
#include "tidy_scenario.h"

#include <stdexcept>

#include "run_command.h"
#include "tidy_checks.h"

namespace quillet::test {

std::ostream& operator<<(std::ostream& os, const TidyScenario& sc) { return os << sc.name; }

// Changes only the copy's name and flag, so both scenarios build the same drive. The name is kept
// as a pointer and must outlive the scenario.
TidyScenario UndoOf(TidyScenario sc, const char* name) {
  sc.name = name;
  sc.undo = true;
  return sc;
}

std::vector<std::string> WindowsLayout(bool recovery) {
  // 1536K is sector 3072, a multiple of 256 but not of sgdisk's default 2048, which would shift
  // the partition.
  std::vector<std::string> argv{"-a", "256",         "-n", "1:3M:+12M", "-t", "1:0700", "-c", "1:data",
                                "-n", "2:1536K:+1M", "-t", "2:ef00",    "-c", "2:esp",  "-n", "3:2560K:+512K",
                                "-t", "3:0c01",      "-c", "3:msr"};
  if (recovery) argv.insert(argv.end(), {"-n", "4:15M:+4M", "-t", "4:2700", "-c", "4:recovery"});
  return argv;
}

std::unique_ptr<DiskImage> MakeScenarioImage(const TidyScenario& sc) {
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
  if (sc.formerBackupAtEnd) {
    // Slot 9: a unique GUID of its own.
    DiskImage former(sc.grownMiB << 20, sc.sectorSize);
    former.WriteGpt({{kLinuxFs, former.MiB(1), former.LastLba() - former.MiB(1), "former", 9}});
    // With 512-byte sectors the array takes 32 sectors before the header, so the copy starts at
    // LastLba() - 32 and spans 33.
    const uint64_t at = (former.LastLba() - 16384 / sc.sectorSize) * sc.sectorSize;
    img->Write(at, former.Read(at, 16384 + sc.sectorSize));
  }
  return img;
}

TidyArgs ScenarioArgs(const TidyScenario& sc, const std::string& savedTable) {
  // A loop device reports its own sector size; sgdisk's images are 512.
  const uint32_t sectorSize = sc.onLoop || sc.sectorSize == 512 ? 0u : sc.sectorSize;
  return {QUILLET_CLI, sc.margin, sc.moveBackup, sectorSize, savedTable};
}

void TidyBeforeUndo(const TidyScenario& sc, const std::string& target, const std::string& savedTable) {
  std::vector<std::string> argv = TidyArgv(ScenarioArgs(sc), target);
  // The tidy's own saved table, in place of --no-backup.
  argv.erase(argv.begin() + 2);
  // Relies on TidyArgv putting --no-backup at index 2, counting the program as 0.
  argv.insert(argv.begin() + 2, {"--backup", savedTable});
  const CommandResult r = RunCommand(argv);
  if (r.exitCode != 0) throw std::runtime_error("the tidy before the undo failed: " + r.err);
}

}  // namespace quillet::test
