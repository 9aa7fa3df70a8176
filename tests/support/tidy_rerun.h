#pragma once
// quillet-cli tidy (or undo) run on a drive once more after an interrupted run, and
// the checks that it reached what an uninterrupted run leaves: the same
// report, the same entry array, both GPT copies valid and alike, sgdisk -v
// clean and every partition holding its bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "disk_image.h"
#include "run_command.h"
#include "tidy_checks.h"

namespace quillet::test {

struct TidyArgs {
  std::string cli;            // the quillet-cli binary
  std::string margin;         // --margin, in MB
  bool moveBackup = false;    // --move-backup-to-end
  uint32_t sectorSize = 0;    // --sector-size for an image file; 0: none
  std::string undoFile = {};  // not empty: the run is the undo from this saved table
};
std::vector<std::string> TidyArgv(const TidyArgs& args, const std::string& target);

// What a tidy leaves: quillet-cli report's output and the valid table's
// entry array.
struct TidyLayout {
  std::string report;
  std::vector<uint8_t> entries;
};
TidyLayout LayoutOf(const TidyArgs& args, const std::string& target, const DiskImage& img);

// Runs the tidy on `target` (the drive over `img`, or `img` itself) and
// says how the result differs from `expected`; empty when it does not.
std::string WhyNotConverged(const TidyArgs& args, const std::string& target, const DiskImage& img,
                            const TidyLayout& expected, const PartitionBytes& before);

// Copies an image file (its holes stay holes) over another one.
void CopyImage(const std::string& from, const std::string& to);

}  // namespace quillet::test
