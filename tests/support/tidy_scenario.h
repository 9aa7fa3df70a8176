#pragma once
// The drives the interruption harnesses (the kill-anywhere run and the
// power-cut replay) start from: a GPT, each partition filled with bytes of
// its own, the image perhaps grown after the table was written; what an
// uninterrupted tidy does with it; and, for an undo scenario, the tidy run
// first so that the run interrupted is the undo that moves the data back.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "disk_image.h"
#include "tidy_rerun.h"

namespace quillet::test {

struct TidyScenario {
  const char* name;
  uint32_t sectorSize;
  uint64_t imageMiB;
  std::vector<GptPartition> parts = {};  // in slot order; empty: `sgdisk` writes the table
  std::vector<std::string> sgdisk = {};  // sgdisk's options, before the image's path
  const char* margin;
  uint64_t grownMiB = 0;  // the image grows to this after its table is written
  // The grown drive's last LBA still holds the backup GPT of the table it
  // had before the image was copied onto it, with one partition over it all.
  bool formerBackupAtEnd = false;
  bool moveBackup = false;  // --move-backup-to-end
  bool onLoop = false;      // the run goes to a loop device with direct I/O
  // The run interrupted is the undo of an uninterrupted tidy.
  bool undo = false;
  // What an uninterrupted tidy does:
  std::vector<int> moved = {};  // the slots it moves; the others keep their place
  bool overlapping = false;     // a move's destination overlaps its own source
  bool keepsPlace = false;      // no room for a stop-over: nothing moves, nothing is written
  // The power-cut replay records the writes of quillet-cli, not those of
  // the dialog's core run in the process.
  bool viaCli = false;

  uint64_t DriveMiB() const { return grownMiB ? grownMiB : imageMiB; }
};
std::ostream& operator<<(std::ostream& os, const TidyScenario& sc);

// The scenario `sc` as the undo of its tidy, named `name`.
TidyScenario UndoOf(TidyScenario sc, const char* name);

// sgdisk's options for a Windows disk of 24 MiB: data (partition 1, 3-15
// MiB), the ESP at 1.5 MiB (2, 1 MiB), the MSR behind it (3) and, with
// `recovery`, a recovery partition (4, 15-19 MiB). Data comes first in the
// table, so the ESP moves down to 1 MiB, onto half of itself.
std::vector<std::string> WindowsLayout(bool recovery);

// The drive before the tidy.
std::unique_ptr<DiskImage> MakeScenarioImage(const TidyScenario& sc);

// The arguments of the run on the scenario's drive: the tidy, or with
// `savedTable` the undo from it.
TidyArgs ScenarioArgs(const TidyScenario& sc, const std::string& savedTable = {});

// Runs the scenario's tidy on `target`, uninterrupted, saving the table as
// loaded to `savedTable` first; throws unless it ends with status 0.
void TidyBeforeUndo(const TidyScenario& sc, const std::string& target, const std::string& savedTable);

}  // namespace quillet::test
