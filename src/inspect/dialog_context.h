#pragma once
// What every operation of the dialog's logic works with: the drive record,
// the dialog services, the way to open drives and which path each drive
// number stands for.
#include "drive/drive.h"
#include "drive/drive_map.h"
#include "inspect/drive_state.h"
#include "ui/dialog_services.h"

namespace quillet {

struct DialogContext {
  DriveState& state;
  DialogServices& ui;
  DriveOpener& opener;
  const DriveMap& driveMap;

  // Shows one message box with the caption "Error" and an OK button.
  void ShowError(const std::string& text) const;
};

}  // namespace quillet
