#pragma once
// The drive list and loading: which drives of the map open, and loading one
// into the record (geometry, length, sector 0, the MBR or GPT report, the
// tail room and whether the tidy is offered).
#include <string>
#include <vector>

#include "common/outcome.h"
#include "drive/drive.h"
#include "drive/drive_map.h"
#include "inspect/drive_state.h"

namespace quillet {

// The drive numbers 0 to 9 whose path opens for reading.
[[nodiscard]] std::vector<int> ProbeDrives(DriveOpener& opener, const DriveMap& driveMap);

struct ProbedDrive {
  int number = 0;
  std::string path;
  uint64_t bytes = 0;  // 0 when the length did not read
  std::string format;  // Drive::FormatName(): empty for a device or a raw file
};
struct PathNotOpened {
  std::string path;
  std::string reason;  // the system's text
};
struct DriveProbe {
  std::vector<ProbedDrive> opened;
  std::vector<PathNotOpened> notOpened;
};

// The same look at every path of the map, keeping each drive's length and
// each failure's reason.
[[nodiscard]] DriveProbe ProbeDrivesInDetail(DriveOpener& opener, const DriveMap& driveMap);

// Loads the drive at `path` into `state`; the drive is closed before this
// returns. `state.load` says what it found; on a failure after the length
// query the sector count is known and the report is empty.
Status LoadDrive(DriveState& state, DriveOpener& opener, const std::string& path);

// The line added to the open failure's message when no drive opened at all:
// the devices looked at, or that none were found. Starts with a line feed.
[[nodiscard]] std::string DevicesTriedText(const DriveMap& driveMap);

}  // namespace quillet
