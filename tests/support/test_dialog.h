#pragma once
// The dialog's logic over real image files (or block devices), with every
// drive call going through a fault-injecting opener and every message box
// recorded.
#include <string>
#include <vector>

#include "drive/drive_map.h"
#include "drive/posix_drive.h"
#include "recording_services.h"
#include "res/control_ids.h"
#include "temp_folder.h"
#include "testing/faulty_drive.h"
#include "ui/dialog_core.h"

namespace quillet::test {

struct TestDialog {
  explicit TestDialog(std::vector<std::string> paths, uint32_t imageSectorSize = 512)
      : real(imageSectorSize), faulty(real), core(ui, faulty, DriveMap::FromPaths(paths), backups.Path()) {}

  DriveState& state() { return core.State(); }
  DialogContext& ctx() { return core.Context(); }
  std::string report() { return ui.ControlText(kIdReport); }
  std::string sectorCount() { return ui.ControlText(kIdSectorCount); }
  bool tidyEnabled() { return ui.IsControlEnabled(kIdTidy); }

  RecordingServices ui;
  TempFolder backups;  // the tables saved before each tidy
  PosixDriveOpener real;
  FaultyDriveOpener faulty;
  DialogCore core;
};

}  // namespace quillet::test
