#pragma once
// The dialog's logic over real image files (or block devices), or over an
// image held in memory, with every drive call going through a
// fault-injecting opener and every message box recorded.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "disk_image.h"
#include "drive/drive_map.h"
#include "drive/posix_drive.h"
#include "recording_services.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "temp_folder.h"
#include "testing/faulty_drive.h"
#include "ui/dialog_core.h"

namespace quillet::test {

struct TestDialog {
  explicit TestDialog(std::vector<std::string> paths, uint32_t imageSectorSize = 512)
      : real(imageSectorSize), faulty(real), core(ui, faulty, DriveMap::FromPaths(paths), backups.Path()) {}
  // The one drive `img`, wherever its bytes live; one in memory names
  // `formatName` as its image format.
  explicit TestDialog(const DiskImage& img, const std::string& formatName = {})
      : real(img.SectorSize()),
        memory(img.MemoryOpener(formatName)),
        faulty(memory ? *memory : static_cast<DriveOpener&>(real)),
        core(ui, faulty, DriveMap::FromPaths({img.Path()}), backups.Path()) {}

  DriveState& state() { return core.State(); }
  DialogState& dialog() { return core.Dialog(); }
  DialogContext& ctx() { return core.Context(); }
  std::string report() { return ui.ControlText(kIdReport); }
  std::string sectorCount() { return ui.ControlText(kIdSectorCount); }
  bool tidyEnabled() { return ui.IsControlEnabled(kIdTidy); }
  // The last line of an error box once the run saved the table (the way
  // back), with its line break; empty when the run stopped before that.
  std::string SavedTableLine() const {
    std::string line;
    for (const auto& entry : std::filesystem::directory_iterator(backups.Path()))
      line = "\n" + Format(text::kTableBackupSaved, entry.path().c_str());
    return line;
  }

  RecordingServices ui;
  TempFolder backups;  // the tables saved before each tidy
  PosixDriveOpener real;
  std::unique_ptr<DriveOpener> memory;  // for an image in memory
  FaultyDriveOpener faulty;
  DialogCore core;
};

}  // namespace quillet::test
